// Numbers as the tool's lines and sentences write them.
#pragma once

#include <cstdio>
#include <string>

namespace check {

// Upper-case hexadecimal with at least `digits` digits, no prefix.
inline std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

}  // namespace check
