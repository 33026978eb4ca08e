// What the simulated controller's self-tests share: the DLL loaded from the
// program's folder the way the library loads it, the library's own libusb
// table filled from it, its control API, and a fixture that opens the
// controller as the library does. sim_test_main.cpp loads the DLL before the
// tests run.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/chuni_io_host.h"
#include "platform/usb_api.h"
#include "sim_loader.h"

namespace sim_test {

using slidebridge::usb_api;

inline HMODULE module;
inline usb_api usb;
inline sim_control_api sim;

inline std::wstring sim_path() { return host::program_folder() + L"libusb-1.0.dll"; }

// Loads the DLL and resolves every entry point; false when any is missing.
inline bool load_sim() {
    std::string error;
    module = load_sim_module(sim_path(), usb, sim, error);
    if (!module) std::fprintf(stderr, "%s\n", error.c_str());
    return module != nullptr;
}

inline void unload_sim() {
    FreeLibrary(module);
    module = nullptr;
}

inline constexpr std::uint16_t vendor = 0x1CCF;
inline constexpr std::uint16_t product = 0x2333;
inline constexpr unsigned char input_endpoint = 0x84;
inline constexpr unsigned char led_endpoint = 0x03;

// What the library makes of a report, decoded through each variant's layout
// (tests/variant_cases.h) apart from the library and the simulator, so that
// the simulator is checked against the report format.
using variant_reports::decoded;
inline decoded decode(const unsigned char* report, int variant) {
    return variant_reports::tests_of(variant).decode(report);
}

// A report buffer that holds any variant's report.
using report_buffer = unsigned char[slidebridge::longest_report_length()];

inline int report_length(int variant) { return static_cast<int>(slidebridge::find_variant(variant)->report_length); }

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(module, nullptr);
        sim.reset();
    }

    void TearDown() override {
        for (libusb_device_handle* handle : opened) {
            usb.close(handle);
        }
        sim.reset();
    }

    libusb_device_handle* open() {
        libusb_device_handle* handle = usb.open_device_with_vid_pid(nullptr, vendor, product);
        if (handle) {
            opened.push_back(handle);
        }
        return handle;
    }

    // Opens the controller as the library does: configuration 1, interface 0.
    libusb_device_handle* open_claimed() {
        libusb_context* context = nullptr;
        EXPECT_EQ(usb.init(&context), 0);
        libusb_device_handle* handle = open();
        EXPECT_NE(handle, nullptr);
        if (handle) {
            EXPECT_EQ(usb.set_configuration(handle, 1), 0);
            EXPECT_EQ(usb.claim_interface(handle, 0), 0);
        }
        return handle;
    }

    void close(libusb_device_handle* handle) {
        usb.close(handle);
        std::erase(opened, handle);
    }

    struct read_outcome {
        int result;
        int transferred;
    };

    read_outcome read(libusb_device_handle* handle, unsigned char* data, int length, unsigned timeout_ms = 20) {
        int transferred = -1;
        int result = usb.interrupt_transfer(handle, input_endpoint, data, length, &transferred, timeout_ms);
        return {result, transferred};
    }

    std::vector<libusb_device_handle*> opened;
};

}  // namespace sim_test
