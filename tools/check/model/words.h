// What the tool's lines and sentences share: numbers and counts as they
// write them, text from outside shown safely, and the guide they point to.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lib/controller_ids.h"

namespace check {

// The players' guide, which the sentences point to.
inline constexpr std::string_view players_guide = "players-guide.txt";

// Upper-case hexadecimal with at least `digits` digits, no prefix.
inline std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The controller's USB ids as the sentences write them: "1CCF 2333".
inline std::string controller_id_text() {
    return hex(slidebridge::controller_vendor_id, 4) + " " + hex(slidebridge::controller_product_id, 4);
}

// "1 press", "7 presses".
inline std::string count_of(unsigned count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "a", "a and b", "a, b and c".
inline std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t index = 0; index < words.size(); ++index)
        text += (index == 0 ? "" : index + 1 == words.size() ? " and " : ", ") + words[index];
    return text;
}

// Text the tool did not write (a SLIDEBRIDGE_LOG value, a DLL's output
// line, a value in segatools.ini) as the screens and the report show it:
// control characters, C1 ones too, escaped (\t, \r, \n, \x1b, \u009b), so
// that none moves the cursor or starts a terminal sequence. Other UTF-8 is
// kept as it is.
std::string escape_controls(std::string_view text);

}  // namespace check
