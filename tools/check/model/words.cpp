// Text from outside the tool, shown with its control characters escaped.
#include "words.h"

namespace check {
namespace {

// "\x1b", "\u009b": lower-case digits, as terminals' documentation writes them.
std::string escaped(const char* prefix, unsigned char code) {
    char text[8];
    std::snprintf(text, sizeof text, "%s%02x", prefix, code);
    return text;
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
        unsigned char next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            shown += escaped("\\u00", next);
            ++at;
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\n') {
            shown += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            shown += escaped("\\x", byte);
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

}  // namespace check
