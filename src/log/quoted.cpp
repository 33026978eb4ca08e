/*
 * Quotes a message byte by byte; the reserve fits text without escapes, and escapes may grow it.
 */
#include "log/quoted.h"

namespace slidebridge {

std::string quoted_text(std::string_view message) {
    std::string text;
    text.reserve(message.size() + 2);
    text += '"';
    for (char c : message) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    text += '"';
    return text;
}

}  // namespace slidebridge
