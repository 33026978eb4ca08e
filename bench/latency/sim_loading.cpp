// Loading the simulated controller.
#include "sim_loading.h"

#include <windows.h>

#include "host/chuni_io_host.h"
#include "platform/win32/entry_point.h"
#include "platform/win32/usb_module.h"

namespace latency_bench {

sim_entry_points sim;

bool load_sim(std::string& error) {
    HMODULE module = LoadLibraryW((host::program_folder() + L"libusb-1.0.dll").c_str());
    if (module == nullptr) {
        error = "cannot load the simulated libusb-1.0.dll, os error " + std::to_string(GetLastError());
        return false;
    }
    using slidebridge::platform::resolve_entry_point;
    std::string missing;
    resolve_entry_point(module, "sim_reset", sim.reset, missing);
    resolve_entry_point(module, "sim_set_variant", sim.set_variant, missing);
    resolve_entry_point(module, "sim_set_mode", sim.set_mode, missing);
    resolve_entry_point(module, "sim_set_report_rate", sim.set_report_rate, missing);
    resolve_entry_point(module, "sim_reports_delivered", sim.reports_delivered, missing);
    resolve_entry_point(module, "sim_get_delivery", sim.get_delivery, missing);
    slidebridge::platform::resolve_usb_api(module, sim.usb, missing);
    const bool ok = missing.empty();
    if (!ok) error = "the libusb-1.0.dll in this folder is not the simulated controller";
    return ok;
}

bool configure_stream(int variant) {
    sim.reset();
    return sim.set_variant(variant) == 0 && sim.set_mode(SIM_MODE_PATTERN) == 0 && sim.set_report_rate(1000) == 0;
}

}  // namespace latency_bench
