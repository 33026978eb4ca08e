// Sends the LED packet to the controller's bulk OUT endpoint.
#include "backends/common.h"
#include "backends/common/led_layout.h"
#include "platform/usb_api.h"

namespace slidebridge {

int send_led_packet(const std::uint8_t packet[led_packet_size], libusb_device_handle* device, const usb_api& usb) {
    int transferred = 0;
    // An OUT transfer only reads the buffer; libusb's signature is not const.
    const int result = usb.bulk_transfer(device, led_endpoint, const_cast<std::uint8_t*>(packet),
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
