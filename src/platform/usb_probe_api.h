// The part of the libusb 1.0 ABI beyond the library's own table
// (platform/usb_api.h) that a program needs to look at the attached devices
// before the library opens one: the device list, device descriptors,
// libusb_open and the version. The library itself does not use it.
#pragma once

#include <cstdint>

#include "platform/usb_api.h"

struct libusb_device;

namespace slidebridge {

// libusb's struct libusb_device_descriptor, byte for byte.
struct usb_device_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t bcdUSB;
    std::uint8_t bDeviceClass;
    std::uint8_t bDeviceSubClass;
    std::uint8_t bDeviceProtocol;
    std::uint8_t bMaxPacketSize0;
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    std::uint16_t bcdDevice;
    std::uint8_t iManufacturer;
    std::uint8_t iProduct;
    std::uint8_t iSerialNumber;
    std::uint8_t bNumConfigurations;
};
static_assert(sizeof(usb_device_descriptor) == 18);

// libusb's struct libusb_version.
struct usb_version {
    std::uint16_t major;
    std::uint16_t minor;
    std::uint16_t micro;
    std::uint16_t nano;
    const char* rc;
    const char* describe;
};

struct usb_probe_api {
    // Return 0 on success, or a LIBUSB_ERROR code on failure.
    int(USB_CALL* init)(libusb_context** context);
    // Ends the context; no result.
    void(USB_CALL* exit)(libusb_context* context);
    // Return the number of devices in the null-terminated *list, or a LIBUSB_ERROR code.
    long(USB_CALL* get_device_list)(libusb_context* context, libusb_device*** list);
    // Frees a list from get_device_list; no result.
    void(USB_CALL* free_device_list)(libusb_device** list, int unref_devices);
    // Return 0 on success, or a LIBUSB_ERROR code on failure.
    int(USB_CALL* get_device_descriptor)(libusb_device* device, usb_device_descriptor* descriptor);
    // Return 0 with *handle set, or a LIBUSB_ERROR code on failure.
    int(USB_CALL* open)(libusb_device* device, libusb_device_handle** handle);
    // Return the library's version; never null.
    const usb_version*(USB_CALL* get_version)();
};

}  // namespace slidebridge
