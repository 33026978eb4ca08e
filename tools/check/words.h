// What the tool's lines and sentences share: numbers as they write them and
// the guide they point to.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "lib/controller_ids.h"

namespace check {

// The players' guide, which the sentences point to.
inline constexpr std::string_view players_guide = "players-guide.md";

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

}  // namespace check
