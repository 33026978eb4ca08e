// Native tests of the USB error texts the log records carry.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "lib/usb_error_text.h"
#include "platform/usb_api.h"

namespace slidebridge {
namespace {

// Checks the text of each USB error code, comparing as std::string so that contents count and not
// pointers; codes without a name of their own must share one fallback.
TEST(UsbErrorText, NamesEachKnownCode) {
    const std::pair<int, const char*> names[] = {
        {-1, "Io"},       {-2, "InvalidParam"}, {-3, "Access"},        {-4, "NoDevice"},
        {-5, "NotFound"}, {-6, "Busy"},         {-7, "Timeout"},       {-8, "Overflow"},
        {-9, "Pipe"},     {-10, "Interrupted"}, {-11, "NoMem"},        {-12, "NotSupported"},
    };
    for (auto [code, name] : names)
        EXPECT_EQ(std::string(usb_error_text(code)), name) << "code " << code;
}

TEST(UsbErrorText, EveryOtherCodeIsOther) {
    // Zero and positive values fall back too, and -13 is the first code past the named range.
    for (int code : {-99, 0, 1, 7, -13, -98, -100, INT_MIN, INT_MAX})
        EXPECT_EQ(std::string(usb_error_text(code)), "Other") << "code " << code;
}

}  // namespace
}  // namespace slidebridge
