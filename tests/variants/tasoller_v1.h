// Variant 1 (backend tasoller_v1): its 11-byte report, touch bits from bit
// 34 on, and what the tests expect of it.
#pragma once

// Read through variant_reports.h, which includes it after the types it uses.

namespace variant_reports::tasoller_v1 {

// Test data for a report that packs its 32 touches as single bits, so a cell is either 255 or 0.
// The layout names the place of each input, decode() reads the same places with plain shifts, and
// the tables pair chosen bytes with the cells, buttons and beams they must give. A moved bit has
// to be changed in all of them.
inline constexpr int number = 1;
inline constexpr std::size_t length = slidebridge::find_variant(number)->report_length;

// Test, service, then beams 0 to 5, each as byte and mask; the beams are not in bit order. The
// closing {2, 1, 0} agrees with packet_text, where each group of three runs backwards: 33 22 11.
inline constexpr layout report_layout = {
    slider_items::touch_bits, 34, {3, 0x08}, {3, 0x04},
    {{3, 0x20}, {3, 0x10}, {3, 0x80}, {3, 0x40}, {4, 0x02}, {4, 0x01}}, {2, 1, 0},
};

// An empty cell list means that the set bytes must light nothing. Byte 8 carries only the last two
// touches, so 0xFC there is ignored, while 0xFE still lights cell 1.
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

inline const std::vector<whole_report_example> whole_report_examples = {
    {"all touch bits", report_of(length, 0, {{4, 0xFF}, {5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {8, 0x03}}), all_cells(255)},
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

inline const frame loop_frame_a = {{{4, 0x04}, {8, 0x02}}, {{30, 255}, {1, 255}}};
inline const frame loop_frame_b = {{{7, 0x40}}, {{2, 255}}};

inline decoded decode(const unsigned char* report) {
    decoded out{};
    for (int i = 0; i < 32; ++i) {
        // Item 0 is bit 34, which is byte 4 bit 2, and item 31 is bit 65, which is byte 8 bit 1.
        int bit = 34 + i;
        out.cells[cell_of_item(i)] = ((report[bit / 8] >> (bit % 8)) & 1) ? 255 : 0;
    }
    unsigned b3 = report[3];
    unsigned b4 = report[4];
    out.buttons = static_cast<unsigned char>(((b3 >> 3) & 0x01) | ((b3 >> 1) & 0x02));
    // The masks keep crossed pairs apart: bits 5 and 7 of byte 3 become beams 0 and 2, bits 4 and
    // 6 become beams 1 and 3. With b3 = 0xF0 that is 0x05 | 0x0A = 0x0F.
    out.beams =
        static_cast<unsigned char>(((b3 >> 5) & 0x05) | ((b3 >> 3) & 0x0A) | ((b4 << 3) & 0x10) | ((b4 << 5) & 0x20));
    return out;
}

// Each piece is the size asked for, the offset it starts at and the bytes it gets. A read stops at
// the end of the report: after 5 and 5 bytes only 1 is left, and the next read starts again at 0.
inline const std::vector<std::vector<read_piece>> read_cases = {
    {{11, 0, 11}, {4096, 0, 11}, {64, 0, 11}},
    {{5, 0, 5}, {5, 5, 5}, {5, 10, 1}, {11, 0, 11}},
    {{0, 0, 0}, {11, 0, 11}},
};

inline const slider_packet_text packet_text = {"33 22 11 66 55 44 ", "C0 B0 A0 "};

inline const std::vector<poll_case> poll_cases = {
    {"zero report", 0x00, 0x00, 0x00, 0x00, 0x00},
    {"byte 3 bits 4-7: four beams", 0xF0, 0x00, 0x00, 0x00, 0x0F},
    {"test and service", 0x0C, 0x00, 0x00, 0x03, 0x00},
    {"test alone", 0x08, 0x00, 0x00, 0x01, 0x00},
    {"service alone", 0x04, 0x00, 0x00, 0x02, 0x00},
    {"byte 3 bit 5: beam 0", 0x20, 0x00, 0x00, 0x00, 0x01},
    {"byte 3 bit 4: beam 1", 0x10, 0x00, 0x00, 0x00, 0x02},
    {"byte 3 bit 7: beam 2", 0x80, 0x00, 0x00, 0x00, 0x04},
    {"byte 3 bit 6: beam 3", 0x40, 0x00, 0x00, 0x00, 0x08},
    {"byte 4 bits 0-1: beams 4 and 5", 0x00, 0x03, 0x00, 0x00, 0x30},
    {"byte 4 bit 1: beam 4", 0x00, 0x02, 0x00, 0x00, 0x10},
    {"byte 4 bit 0: beam 5", 0x00, 0x01, 0x00, 0x00, 0x20},
    {"unread: bytes 0-2, byte 3 bits 0-1, touch bits, bytes 5-10", 0x03, 0xFC, 0xFF, 0x00, 0x00},
    {"every bit set", 0xFF, 0xFF, 0xFF, 0x03, 0x3F},
};

inline std::vector<pair_step> make_pair_steps() {
    std::vector<pair_step> steps;
    steps.push_back({"idle"});

    pair_step first{"test, beam 0, beam 5, touch bit 0"};
    // 0x28 is beam 0 (0x20) plus test (0x08). Byte 4 mixes both kinds of input: 0x01 is beam 5 and
    // 0x04 is touch bit 0, which lands in cell 30.
    first.report[3] = 0x28;
    first.report[4] = 0x05;
    first.buttons = 0x01;
    first.beams = 0x21;
    first.cells[30] = 255;
    steps.push_back(first);

    pair_step second{"service, beams 1 to 5, touch bits 28, 30, 31"};
    second.report[3] = 0xD4;
    second.report[4] = 0x03;
    second.report[7] = 0x40;
    second.report[8] = 0x03;
    second.buttons = 0x02;
    second.beams = 0x3E;
    second.cells[0] = second.cells[1] = second.cells[2] = 255;
    steps.push_back(second);

    pair_step all{"every input"};
    // Bits 0 and 1 of byte 3 stay clear because they carry no input.
    all.report[3] = 0xFC;
    for (int i = 4; i <= 7; ++i) all.report[i] = 0xFF;
    all.report[8] = 0x03;
    all.buttons = 0x03;
    all.beams = 0x3F;
    all.cells.fill(255);
    steps.push_back(all);

    steps.push_back({"idle again"});
    return steps;
}
inline const std::vector<pair_step> pair_steps = make_pair_steps();

}  // namespace variant_reports::tasoller_v1
