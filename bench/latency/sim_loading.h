// The simulated controller's control API and libusb face, loaded from the
// libusb-1.0.dll in this program's folder: the same module the library
// loads from its own folder beside it.
#pragma once

#include <string>

#include "platform/usb_api.h"
#include "sim_loader.h"

namespace latency_bench {

// The control API as sim_loader.h loads it, with the simulator's libusb face.
struct sim_entry_points : sim_control_api {
    slidebridge::usb_api usb;
};

extern sim_entry_points sim;

// Loads the sim; false, with the reason, when it is not there.
bool load_sim(std::string& error);

// Pattern mode at 1000 reports per second for the variant.
bool configure_stream(int variant);

}  // namespace latency_bench
