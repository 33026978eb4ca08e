// The simulated controller's control API and libusb face, loaded from the
// libusb-1.0.dll in this program's folder: the same module the library
// loads from its own folder beside it.
#pragma once

#include <string>

#include "platform/usb_api.h"
#include "sim_control.h"

namespace latency_bench {

struct sim_entry_points {
    decltype(&::sim_reset) reset;
    decltype(&::sim_set_variant) set_variant;
    decltype(&::sim_set_mode) set_mode;
    decltype(&::sim_set_report_rate) set_report_rate;
    decltype(&::sim_reports_delivered) reports_delivered;
    decltype(&::sim_get_delivery) get_delivery;
    slidebridge::usb_api usb;
};

extern sim_entry_points sim;

// Loads the sim; false, with the reason, when it is not there.
bool load_sim(std::string& error);

// Pattern mode at 1000 reports per second for the variant.
bool configure_stream(int variant);

}  // namespace latency_bench
