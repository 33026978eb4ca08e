// Sends the LED packet to the controller's bulk OUT endpoint.
#include "backends/backend.h"
#include "backends/common/led_layout.h"
#include "lib/device_state.h"
#include "lib/usb.h"

namespace slidebridge {

int send_led_packet(const std::uint8_t packet[led_packet_size]) {
    // The exports call this only once the device slot is filled, and the
    // table is set before the slot.
    const device_handle* device = device_slot.load(std::memory_order_acquire);
    const usb_api* api = usb_entry_points.load(std::memory_order_acquire);
    int transferred = 0;
    // An OUT transfer only reads the buffer; libusb's signature is not const.
    const int result = api->bulk_transfer(device->usb, led_endpoint, const_cast<std::uint8_t*>(packet),
                                          static_cast<int>(led_packet_size), &transferred, led_timeout_ms);
    if (result == usb_success)
        return usb_success;
    // The controller took part of the packet before the wait ended: that
    // counts as delivered.
    if ((result == usb_error_timeout || result == usb_error_interrupted) && transferred > 0)
        return usb_success;
    return result;
}

}  // namespace slidebridge
