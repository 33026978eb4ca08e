// Variant 1: an 11-byte report with one touch bit per slider item from bit
// 34 on; beams and buttons in bytes 3 and 4, each beam pair and the buttons
// swapped; slider colour groups reversed.
#pragma once

// Read through variant_reports.h, which includes it after the types it uses.

namespace variant_reports::v1 {

inline constexpr layout report_layout = {
    slider_items::touch_bits, 34, {3, 0x08}, {3, 0x04},
    {{3, 0x20}, {3, 0x10}, {3, 0x80}, {3, 0x40}, {4, 0x02}, {4, 0x01}}, {2, 1, 0},
};

// Examples written out by hand: a report (every byte not listed 0) and the
// cells the host sees; the listed bytes over 0x00 and 0xFF and the buttons
// and beams they give.
inline const std::vector<slider_example> slider_examples = {
    {"byte 4 bit 2", {{4, 0x04}}, {{30, 255}}},
    {"byte 8 bit 1", {{8, 0x02}}, {{1, 255}}},
    {"byte 7 bit 6", {{7, 0x40}}, {{2, 255}}},
    {"byte 8 above the touch bits", {{8, 0xFC}}, {}},
    {"beam bits of byte 4", {{4, 0x03}}, {}},
    {"bytes the slider ignores", {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {8, 0xFC}, {9, 0xFF}, {10, 0xFF}}, {}},
    {"touches among ignored bytes", {{0, 0xFF}, {3, 0xFF}, {4, 0x07}, {8, 0xFE}, {9, 0xFF}, {10, 0xFF}},
     {{30, 255}, {1, 255}}},
};

inline const std::vector<jvs_example> jvs_examples = {
    {{{3, 0xF0}, {4, 0x00}}, 0x00, 0x0F}, {{{3, 0x0C}, {4, 0x00}}, 0x03, 0x00},
    {{{3, 0x08}, {4, 0x00}}, 0x01, 0x00}, {{{3, 0x04}, {4, 0x00}}, 0x02, 0x00},
    {{{3, 0x20}, {4, 0x00}}, 0x00, 0x01}, {{{3, 0x10}, {4, 0x00}}, 0x00, 0x02},
    {{{3, 0x80}, {4, 0x00}}, 0x00, 0x04}, {{{3, 0x40}, {4, 0x00}}, 0x00, 0x08},
    {{{3, 0x00}, {4, 0x02}}, 0x00, 0x10}, {{{3, 0x00}, {4, 0x01}}, 0x00, 0x20},
    {{{3, 0x00}, {4, 0x03}}, 0x00, 0x30}, {{{3, 0x03}, {4, 0x00}}, 0x00, 0x00},
    {{{3, 0x00}, {4, 0xFC}}, 0x00, 0x00}, {{{3, 0xFF}, {4, 0xFF}}, 0x03, 0x3F},
};

}  // namespace variant_reports::v1
