// A scripted libusb table for native tests. Only the bulk transfer does
// anything; it records every call and answers with the scripted outcome.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/usb_api.h"

namespace slidebridge::fake_usb {

struct bulk_call {
    libusb_device_handle* handle;
    unsigned char endpoint;
    int length;
    unsigned timeout_ms;
    std::vector<std::uint8_t> data;
};

// What the next bulk transfers return and report as transferred.
extern int bulk_result;
extern int bulk_transferred;
extern std::vector<bulk_call> bulk_calls;

// A handle value the fake recognises; it points at nothing.
libusb_device_handle* fake_handle();

extern const usb_api table;

void reset();

}  // namespace slidebridge::fake_usb
