// The part of the libusb 1.0 ABI this library uses, reached through a table
// of entry points that the platform layer fills from libusb-1.0.dll at run
// time (tests put a fake table in its place).
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define USB_CALL __stdcall  // LIBUSB_CALL on 32-bit Windows
#else
#define USB_CALL
#endif

struct libusb_context;
struct libusb_device_handle;

namespace slidebridge {

// libusb result codes the library tells apart.
enum usb_result : int {
    usb_success = 0,
    usb_error_io = -1,
    usb_error_invalid_param = -2,
    usb_error_access = -3,
    usb_error_no_device = -4,
    usb_error_not_found = -5,
    usb_error_busy = -6,
    usb_error_timeout = -7,
    usb_error_overflow = -8,
    usb_error_pipe = -9,
    usb_error_interrupted = -10,
    usb_error_no_mem = -11,
    usb_error_not_supported = -12,
    usb_error_other = -99,
};

struct usb_api {
    // Return 0 on success, or a LIBUSB_ERROR code on failure.
    int(USB_CALL* init)(libusb_context** context);
    // Return the opened handle of the first matching device, or null.
    libusb_device_handle*(USB_CALL* open_device_with_vid_pid)(libusb_context* context, std::uint16_t vendor,
                                                              std::uint16_t product);
    // Return 0 on success, or a LIBUSB_ERROR code on failure.
    int(USB_CALL* set_configuration)(libusb_device_handle* handle, int configuration);
    // Return 0 on success, or a LIBUSB_ERROR code on failure.
    int(USB_CALL* claim_interface)(libusb_device_handle* handle, int interface_number);
    // Return 0 on success, or a LIBUSB_ERROR code on failure.
    int(USB_CALL* release_interface)(libusb_device_handle* handle, int interface_number);
    // Closes the handle; no result.
    void(USB_CALL* close)(libusb_device_handle* handle);
    // Return 0 on success, or a LIBUSB_ERROR code; *transferred is set in both cases.
    int(USB_CALL* interrupt_transfer)(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                      int length, int* transferred, unsigned int timeout_ms);
    // Return 0 on success, or a LIBUSB_ERROR code; *transferred is set in both cases.
    int(USB_CALL* bulk_transfer)(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                 int length, int* transferred, unsigned int timeout_ms);
};

}  // namespace slidebridge
