/*
 * Maps a libusb result code to a string literal through one switch, so the returned pointer stays
 * valid and is never freed.
 */
#include "lib/usb_error_text.h"

#include "platform/usb_api.h"

namespace slidebridge {

const char* usb_error_text(int code) {
    switch (code) {
    case usb_error_io: return "Io";
    case usb_error_invalid_param: return "InvalidParam";
    case usb_error_access: return "Access";
    case usb_error_no_device: return "NoDevice";
    case usb_error_not_found: return "NotFound";
    case usb_error_busy: return "Busy";
    case usb_error_timeout: return "Timeout";
    case usb_error_overflow: return "Overflow";
    case usb_error_pipe: return "Pipe";
    case usb_error_interrupted: return "Interrupted";
    case usb_error_no_mem: return "NoMem";
    case usb_error_not_supported: return "NotSupported";
    // Success (0) has no case and would land here too; callers ask only after a failure.
    default: return "Other";
    }
}

}  // namespace slidebridge
