// Columns of text from the Unicode data: the table the build writes, and UTF-8 read a code point at a time.
#include "text_width.h"

#include <algorithm>
#include <iterator>

namespace check {
namespace {

struct width_run {
    char32_t first;
    char32_t last;
    unsigned columns;
};

// The runs of code points that take 0 or 2 columns, in order.
constexpr width_run width_runs[] = {
#include "unicode_widths.inc"
};

}  // namespace

unsigned code_point_columns(char32_t point) {
    const width_run* run = std::upper_bound(std::begin(width_runs), std::end(width_runs), point,
                                            [](char32_t wanted, const width_run& r) { return wanted < r.first; });
    if (run == std::begin(width_runs)) return 1;
    --run;
    return point <= run->last ? run->columns : 1;
}

char32_t next_code_point(std::string_view text, std::size_t at, std::size_t& length) {
    constexpr char32_t replacement = 0xFFFD;
    auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t more = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                       : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    if (more == 0 || at + more >= text.size()) return replacement;
    char32_t point = lead & (0x3F >> more);
    for (std::size_t index = 1; index <= more; ++index) {
        if ((byte(at + index) & 0xC0) != 0x80) return replacement;
        point = (point << 6) | (byte(at + index) & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not letters.
    static constexpr char32_t lowest[] = {0, 0x80, 0x800, 0x10000};
    if (point < lowest[more] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return replacement;
    length = more + 1;
    return point;
}

unsigned text_columns(std::string_view text) {
    unsigned columns = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length)
        columns += code_point_columns(next_code_point(text, at, length));
    return columns;
}

}  // namespace check
