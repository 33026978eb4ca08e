// What the controller probe found. Before it loads the DLLs, the tool opens
// the controller itself through the libusb-1.0.dll that the x86 DLL will
// use, reads a few input reports and closes it again. The length of a report
// tells the variant.
#pragma once

#include <cstdint>
#include <string>

namespace check {

// The probe reads one byte more than this: a longer report is told as
// "longer than 64 bytes".
inline constexpr int longest_report_told = 64;

struct probe_facts {
    // Each outcome has one row in probe_outcomes.cpp.
    enum outcome_t {
        not_run,       // nothing was probed
        no_libusb,     // libusb-1.0.dll could not be loaded: load_error, load_code
        bad_libusb,    // it lacks an entry point: load_error names it
        usb_not_started,  // libusb_init failed, which ends the x86 DLL's process: call, code
        usb_failed,    // the device list failed: call, code
        none,          // no device with the controller's ids
        wrong_driver,  // opening or claiming gave NotSupported or NotFound: call, code
        held,          // opening or claiming gave Busy or Access: call, code
        open_failed,   // another error while opening or claiming: call, code
        silent,        // open and claimed, but no report arrived
        read_failed,   // the reads failed: call, code
        usable,        // reports arrived: report_length
    } outcome = not_run;
    std::string libusb_path;     // the libusb-1.0.dll used, or the one tried
    std::string libusb_version;  // "1.0.26.11724", empty when unknown
    std::string load_error;
    std::uint32_t load_code = 0;  // the OS error of the failed load
    int devices = 0;              // USB devices listed
    int controllers = 0;          // of them with the controller's ids
    std::string call;             // the libusb call that failed
    int code = 0;                 // its result
    int reports = 0;              // reports read
    int report_length = 0;        // the length of the first report; longest_report_told + 1: longer
    double waited_s = 0;          // how long the reads waited in all
    bool simulated = false;       // libusb-1.0.dll is the test-only simulated controller
};

}  // namespace check
