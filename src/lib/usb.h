// libusb as the library uses it: the table of entry points and the short
// names of its result codes.
#pragma once

#include "platform/usb_api.h"

namespace slidebridge {

// The short name a log record uses for a libusb result code ("Timeout",
// "NoDevice", ...); "Other" for every code outside the table.
const char* usb_error_text(int code);

}  // namespace slidebridge
