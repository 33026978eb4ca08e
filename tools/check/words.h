// What the tool's lines and sentences share: numbers as they write them and
// the guide they point to.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace check {

// The players' guide, which the sentences point to.
inline constexpr std::string_view players_guide = "players-guide.md";

// Upper-case hexadecimal with at least `digits` digits, no prefix.
inline std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

}  // namespace check
