/*
 * Turns a Windows error code into one line of message text, with the number alone when the system
 * has no text for it.
 */
#include "platform/win32/system_error.h"

#include <windows.h>

namespace slidebridge::platform {

std::string system_error_text(std::uint32_t code) {
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  buffer, sizeof buffer, nullptr);
    // System messages usually end in a line break, which would split the caller's message; code 5
    // becomes "Access is denied. (os error 5)" on an English system.
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == ' '))
        --length;
    std::string text(buffer, length);
    if (!text.empty()) text += ' ';
    text += "(os error " + std::to_string(code) + ")";
    return text;
}

}  // namespace slidebridge::platform
