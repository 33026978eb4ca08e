// Loading the simulated controller.
#include "sim_loading.h"

#include <windows.h>

#include "host/chuni_io_host.h"

namespace latency_bench {

sim_entry_points sim;

bool load_sim(std::string& error) {
    // One module fills both halves: sim.usb, and sim itself through its control API base.
    if (load_sim_module(host::program_folder() + L"libusb-1.0.dll", sim.usb, sim, error) != nullptr) return true;
    error = "the libusb-1.0.dll in this folder is not the simulated controller (" + error + ")";
    return false;
}

bool configure_stream(int variant) {
    sim.reset();
    // The chain stops at the first call that does not return 0, leaving the later settings unmade.
    return sim.set_variant(variant) == 0 && sim.set_mode(SIM_MODE_PATTERN) == 0 && sim.set_report_rate(1000) == 0;
}

}  // namespace latency_bench
