// Variant 2 (backend tasoller_v2): its 36-byte report, one pressure byte per
// item from byte 4 on, and what the tests expect of it.
#pragma once

// Read through variant_reports.h, which includes it after the types it uses.

namespace variant_reports::tasoller_v2 {

// Test data for a report with a whole pressure byte per item, so cells must carry the exact value
// and not just on or off. All buttons and beams share byte 3, and decode() needs one shift and one
// mask for them. The counting report and counted_cells belong together: one gives every item its
// own value, the other says in which cell each value must arrive.
inline constexpr int number = 2;
inline constexpr std::size_t length = slidebridge::find_variant(number)->report_length;

// Here test is the lower of the two button bits, and beams 0 to 5 are bits 0 to 5 in order. The
// closing {1, 0, 2} agrees with packet_text, where the first two of each three are swapped: 22 11
// 33.
inline constexpr layout report_layout = {
    slider_items::pressure_bytes, 4, {3, 0x40}, {3, 0x80},
    {{3, 0x01}, {3, 0x02}, {3, 0x04}, {3, 0x08}, {3, 0x10}, {3, 0x20}}, {1, 0, 2},
};

// Pressures pass unscaled: even 0x01 in the last byte must arrive as 0x01, so a threshold would
// fail here.
inline const std::vector<slider_example> slider_examples = {
    {"byte 4", {{4, 0x80}}, {{30, 0x80}}},
    {"byte 35", {{35, 0x01}}, {{1, 0x01}}},
    {"bytes the slider ignores", {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}}, {}},
};

// Byte n holds n from byte 4 on.
inline std::vector<std::uint8_t> counting_report() {
    std::vector<std::uint8_t> counting(length, 0);
    for (std::size_t n = 4; n < length; ++n) counting[n] = static_cast<std::uint8_t>(n);
    return counting;
}
// Item i holds 4 + i, so cell 0 with 34 belongs to item 30 and cell 30 with 4 to item 0. No value
// occurs twice, so any two swapped cells show up.
inline constexpr cells_t counted_cells = {34, 35, 32, 33, 30, 31, 28, 29, 26, 27, 24, 25, 22, 23, 20, 21,
                                          18, 19, 16, 17, 14, 15, 12, 13, 10, 11, 8,  9,  6,  7,  4,  5};

inline const std::vector<whole_report_example> whole_report_examples = {
    {"counting pressures", counting_report(), counted_cells},
    {"every byte 0xFF", report_of(length, 0xFF), all_cells(0xFF)},
};

inline const std::vector<jvs_example> jvs_examples = {
    {{{3, 0xFF}}, 0x03, 0x3F}, {{{3, 0x40}}, 0x01, 0x00}, {{{3, 0x80}}, 0x02, 0x00},
    {{{3, 0x21}}, 0x00, 0x21}, {{{3, 0x00}}, 0x00, 0x00},
};

inline const frame loop_frame_a = {{{4, 0x80}, {35, 0x01}}, {{30, 0x80}, {1, 0x01}}};
// Byte 32 is item 28, cell 2. Frame a leaves that cell at rest and this frame leaves cells 30 and
// 1 at rest, so the two cannot be confused.
inline const frame loop_frame_b = {{{32, 0x7F}}, {{2, 0x7F}}};

inline decoded decode(const unsigned char* report) {
    decoded out{};
    for (int i = 0; i < 32; ++i) out.cells[cell_of_item(i)] = report[4 + i];
    // Bit 6 becomes button bit 0 and bit 7 button bit 1; 0x9E gives buttons 0x02 and beams 0x1E.
    out.buttons = static_cast<unsigned char>(report[3] >> 6);
    out.beams = static_cast<unsigned char>(report[3] & 0x3F);
    return out;
}

// Reads of 11 bytes reach offset 33 and get the last 3. A larger read in the middle gets only the
// rest: 36 - 11 = 25.
inline const std::vector<std::vector<read_piece>> read_cases = {
    {{36, 0, 36}, {4096, 0, 36}},
    {{11, 0, 11}, {11, 11, 11}, {11, 22, 11}, {11, 33, 3}, {11, 0, 11}, {64, 11, 25}},
    {{11, 0, 11}, {4096, 11, 25}, {4096, 0, 36}},
};

inline const slider_packet_text packet_text = {"22 11 33 55 44 66 ", "B0 A0 C0 "};

// Byte 4 is the first pressure byte in this variant.
inline const std::vector<poll_case> poll_cases = {
    {"zero report", 0x00, 0x00, 0x00, 0x00, 0x00},
    {"byte 3 all set", 0xFF, 0x00, 0x00, 0x03, 0x3F},
    {"test", 0x40, 0x00, 0x00, 0x01, 0x00},
    {"service", 0x80, 0x00, 0x00, 0x02, 0x00},
    {"beams 0 and 5", 0x21, 0x00, 0x00, 0x00, 0x21},
    {"beams 1 to 4", 0x1E, 0x00, 0x00, 0x00, 0x1E},
    {"unread: bytes 0-2 and every pressure", 0x00, 0xFF, 0xFF, 0x00, 0x00},
    {"every bit set", 0xFF, 0xFF, 0xFF, 0x03, 0x3F},
};

inline std::vector<pair_step> make_pair_steps() {
    std::vector<pair_step> steps;
    steps.push_back({"idle"});

    pair_step first{"test, beams 0 and 5, items 0 and 31"};
    first.report[3] = 0x61;
    first.report[4] = 0x80;
    first.report[35] = 0x01;
    first.buttons = 0x01;
    first.beams = 0x21;
    first.cells[30] = 0x80;
    first.cells[1] = 0x01;
    steps.push_back(first);

    pair_step second{"service, beams 1 to 4, byte n holds n"};
    second.report[3] = 0x9E;
    for (std::size_t n = 4; n < length; ++n) second.report[n] = static_cast<std::uint8_t>(n);
    second.buttons = 0x02;
    second.beams = 0x1E;
    second.cells = counted_cells;
    steps.push_back(second);

    pair_step all{"every input"};
    all.report.fill(0xFF);
    // Bytes 0 to 2 carry no input, so they are cleared again after the fill.
    all.report[0] = all.report[1] = all.report[2] = 0;
    all.buttons = 0x03;
    all.beams = 0x3F;
    all.cells.fill(255);
    steps.push_back(all);

    steps.push_back({"idle again"});
    return steps;
}
inline const std::vector<pair_step> pair_steps = make_pair_steps();

}  // namespace variant_reports::tasoller_v2
