/*
 * Supplies a libusb function table in which only bulk transfers do anything: each is recorded,
 * then answered from two scripted globals. Opening a device yields null, and the other calls that
 * return a status report that they are not supported. A test sets the outcome, passes the table
 * and the fake handle to the code it tests, and reads the recorded calls afterwards. The globals
 * have no lock, so calls must not overlap.
 */
#include "fake_usb.h"

namespace slidebridge::fake_usb {

int bulk_result = usb_success;
int bulk_transferred = 0;
std::vector<bulk_call> bulk_calls;

// Only its address is used, as a handle that is not null.
static char handle_tag;

libusb_device_handle* fake_handle() { return reinterpret_cast<libusb_device_handle*>(&handle_tag); }

void reset() {
    bulk_result = usb_success;
    bulk_transferred = 0;
    bulk_calls.clear();
}

namespace {

int USB_CALL init(libusb_context**) { return usb_error_not_supported; }
libusb_device_handle* USB_CALL open_device_with_vid_pid(libusb_context*, std::uint16_t, std::uint16_t) {
    return nullptr;
}
int USB_CALL set_configuration(libusb_device_handle*, int) { return usb_error_not_supported; }
int USB_CALL claim_interface(libusb_device_handle*, int) { return usb_error_not_supported; }
int USB_CALL release_interface(libusb_device_handle*, int) { return usb_error_not_supported; }
void USB_CALL close(libusb_device_handle*) {}
int USB_CALL interrupt_transfer(libusb_device_handle*, unsigned char, unsigned char*, int, int* transferred,
                                unsigned int) {
    *transferred = 0;
    return usb_error_not_supported;
}

int USB_CALL bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                           int* transferred, unsigned int timeout_ms) {
    // The bytes are copied, so the record outlives the caller's buffer. With a length of zero data
    // is not read and may be null.
    bulk_calls.push_back({handle, endpoint, length, timeout_ms,
                          length > 0 ? std::vector<std::uint8_t>(data, data + length) : std::vector<std::uint8_t>{}});
    *transferred = bulk_transferred;
    return bulk_result;
}

}  // namespace

const usb_api table = {
    init, open_device_with_vid_pid, set_configuration, claim_interface, release_interface, close,
    interrupt_transfer, bulk_transfer,
};

}  // namespace slidebridge::fake_usb
