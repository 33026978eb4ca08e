// How many columns of a terminal a text takes: an East Asian wide or
// fullwidth letter and an emoji two, a combining mark or a format character
// none, every other letter one. The widths come from the Unicode data, in a
// table the build writes (unicode_widths.awk).
#pragma once

#include <cstddef>
#include <string_view>

namespace check {

// The columns one code point takes: 0, 1 or 2.
unsigned code_point_columns(char32_t point);

// The code point that starts at `at` in UTF-8 text, and the bytes it takes
// (at least 1: a byte that starts no valid sequence stands for itself, as
// U+FFFD, which the console draws in its place).
char32_t next_code_point(std::string_view text, std::size_t at, std::size_t& length);

// The columns a UTF-8 text takes.
unsigned text_columns(std::string_view text);

}  // namespace check
