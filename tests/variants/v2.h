// Variant 2: a 36-byte report with one pressure byte per slider item from
// byte 4 on; beams, test and service in byte 3; slider colour groups with
// their first two bytes swapped.
#pragma once

// Read through variant_reports.h, which includes it after the types it uses.

namespace variant_reports::v2 {

inline constexpr layout report_layout = {
    slider_items::pressure_bytes, 4, {3, 0x40}, {3, 0x80},
    {{3, 0x01}, {3, 0x02}, {3, 0x04}, {3, 0x08}, {3, 0x10}, {3, 0x20}}, {1, 0, 2},
};

// Examples written out by hand: a report (every byte not listed 0) and the
// cells the host sees; the listed bytes over 0x00 and 0xFF and the buttons
// and beams they give.
inline const std::vector<slider_example> slider_examples = {
    {"byte 4", {{4, 0x80}}, {{30, 0x80}}},
    {"byte 35", {{35, 0x01}}, {{1, 0x01}}},
    {"bytes the slider ignores", {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}}, {}},
};

inline const std::vector<jvs_example> jvs_examples = {
    {{{3, 0xFF}}, 0x03, 0x3F}, {{{3, 0x40}}, 0x01, 0x00}, {{{3, 0x80}}, 0x02, 0x00},
    {{{3, 0x21}}, 0x00, 0x21}, {{{3, 0x00}}, 0x00, 0x00},
};

}  // namespace variant_reports::v2
