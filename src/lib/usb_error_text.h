// The short names of libusb's result codes, as the log records write them.
#pragma once

namespace slidebridge {

// The short name a log record uses for a libusb result code ("Timeout",
// "NoDevice", ...); "Other" for every code outside the table.
const char* usb_error_text(int code);

}  // namespace slidebridge
