// The cases every variant's tests run that follow from its layout and its
// report length: worked out here through the layout, never through a
// backend, so that the tests check the backends against the report format.
// Read through variant_reports.h.
#pragma once

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>

#include "variant_layout.h"

namespace variant_reports {

// ---- Reading a report through the layout -----------------------------------

// The host cell of an item, as an index.
inline std::size_t cell_index(std::size_t item) {
    return static_cast<std::size_t>(cell_of_item(static_cast<int>(item)));
}

inline bool bit_set(const std::uint8_t* report, report_bit bit) { return (report[bit.byte] & bit.mask) != 0; }

// The report's cells, buttons and beams as the layout gives them.
inline decoded decode_by_layout(const layout& l, const unsigned char* report) {
    decoded out{};
    for (std::size_t item = 0; item < slider_item_count; ++item) {
        const std::size_t byte = item_byte(l, item);
        if (item_touched(l, report, byte + 1, item)) out.cells[cell_index(item)] = cell_value(l, report[byte]);
    }
    out.buttons = static_cast<unsigned char>((bit_set(report, l.test) ? 1 : 0) | (bit_set(report, l.service) ? 2 : 0));
    for (std::size_t beam = 0; beam < 6; ++beam)
        if (bit_set(report, l.beams[beam])) out.beams |= static_cast<unsigned char>(1u << beam);
    return out;
}

// The bits of report byte `byte` that carry a button or a beam.
inline std::uint8_t input_mask(const layout& l, std::size_t byte) {
    std::uint8_t mask = 0;
    for (report_bit bit : {l.test, l.service}) mask |= bit.byte == byte ? bit.mask : 0;
    for (report_bit bit : l.beams) mask |= bit.byte == byte ? bit.mask : 0;
    return mask;
}

// The bits of report byte `byte` that carry a slider item.
inline std::uint8_t item_mask(const layout& l, std::size_t byte) {
    std::vector<std::uint8_t> report(item_byte(l, slider_item_count - 1) + 1, 0);
    for (std::size_t item = 0; item < slider_item_count; ++item) set_item(l, report.data(), item, 0xFF);
    return byte < report.size() ? report[byte] : 0;
}

// The bytes of the report that carry a button or a beam.
inline std::vector<std::size_t> input_bytes(const layout& l, std::size_t length) {
    std::vector<std::size_t> bytes;
    for (std::size_t byte = 0; byte < length; ++byte)
        if (input_mask(l, byte) != 0) bytes.push_back(byte);
    return bytes;
}

// The non-zero bytes of a report, as a test lists them.
inline byte_values listed(const std::vector<std::uint8_t>& report) {
    byte_values out;
    for (std::size_t byte = 0; byte < report.size(); ++byte)
        if (report[byte] != 0) out.push_back({byte, report[byte]});
    return out;
}

inline byte_values listed_cells(const cells_t& cells) {
    return listed(std::vector<std::uint8_t>(cells.begin(), cells.end()));
}

// A report with the listed items touched with their pressures.
struct touch {
    std::size_t item;
    std::uint8_t pressure;
};
inline void touch_items(const layout& l, std::uint8_t* report, std::initializer_list<touch> touches) {
    for (touch t : touches) set_item(l, report, t.item, t.pressure);
}
inline cells_t cells_of_touches(const layout& l, std::initializer_list<touch> touches) {
    cells_t cells{};
    for (touch t : touches) cells[cell_index(t.item)] = cell_value(l, t.pressure);
    return cells;
}

// ---- Slider cases ------------------------------------------------------------

// Single items at both ends, and the bits no item uses, set alone and
// around two touches.
inline std::vector<slider_example> slider_cases(const layout& l, std::size_t length) {
    std::vector<std::uint8_t> first(length, 0), last(length, 0), ignored(length, 0);
    touch_items(l, first.data(), {{0, 0x80}});
    touch_items(l, last.data(), {{31, 0x01}});
    for (std::size_t byte = 0; byte < length; ++byte) ignored[byte] = static_cast<std::uint8_t>(~item_mask(l, byte));
    std::vector<std::uint8_t> among = ignored;
    touch_items(l, among.data(), {{0, 0x80}, {31, 0x01}});
    return {
        {"item 0 alone", listed(first), listed_cells(cells_of_touches(l, {{0, 0x80}}))},
        {"item 31 alone", listed(last), listed_cells(cells_of_touches(l, {{31, 0x01}}))},
        {"every bit no item uses", listed(ignored), {}},
        {"items 0 and 31 among the bits no item uses", listed(among),
         listed_cells(cells_of_touches(l, {{0, 0x80}, {31, 0x01}}))},
    };
}

// Whole reports: every item with its own pressure, every byte 0xFF, and
// byte n holding n.
inline std::vector<whole_report_example> whole_report_cases(const layout& l, std::size_t length) {
    std::vector<std::uint8_t> every_item(length, 0), counting(length, 0);
    cells_t every_item_cells{};
    for (std::size_t item = 0; item < slider_item_count; ++item) {
        const auto pressure = static_cast<std::uint8_t>(0x60 + item);
        set_item(l, every_item.data(), item, pressure);
        every_item_cells[cell_index(item)] = cell_value(l, pressure);
    }
    for (std::size_t n = 0; n < length; ++n) counting[n] = static_cast<std::uint8_t>(n);
    const decoded counted = decode_by_layout(l, counting.data());
    cells_t counted_cells;
    std::copy(std::begin(counted.cells), std::end(counted.cells), counted_cells.begin());
    return {
        {"every item with its own pressure", every_item, every_item_cells},
        {"every byte 0xFF", report_of(length, 0xFF), all_cells(cell_value(l, 0xFF))},
        {"byte n holds n", counting, counted_cells},
    };
}

// Two reports for the slider loop, each with what the host sees.
inline frame frame_of(const layout& l, std::size_t length, std::initializer_list<touch> touches) {
    std::vector<std::uint8_t> report(length, 0);
    touch_items(l, report.data(), touches);
    return {listed(report), listed_cells(cells_of_touches(l, touches))};
}

// ---- Button and beam cases ---------------------------------------------------

// The input bytes with exactly the given input bits set.
inline byte_values input_bytes_with(const layout& l, std::size_t length, std::initializer_list<report_bit> bits) {
    byte_values out;
    for (std::size_t byte : input_bytes(l, length)) {
        std::uint8_t value = 0;
        for (report_bit bit : bits) value |= bit.byte == byte ? bit.mask : 0;
        out.push_back({byte, value});
    }
    return out;
}

// Each input alone, test and service, every input, and every bit of the
// input bytes but the inputs'.
inline std::vector<jvs_example> jvs_cases(const layout& l, std::size_t length) {
    std::vector<jvs_example> cases = {
        {input_bytes_with(l, length, {l.test}), 0x01, 0x00},
        {input_bytes_with(l, length, {l.service}), 0x02, 0x00},
        {input_bytes_with(l, length, {l.test, l.service}), 0x03, 0x00},
    };
    for (std::size_t beam = 0; beam < 6; ++beam)
        cases.push_back({input_bytes_with(l, length, {l.beams[beam]}), 0x00, static_cast<std::uint8_t>(1u << beam)});
    byte_values every, none;
    for (std::size_t byte : input_bytes(l, length)) {
        every.push_back({byte, input_mask(l, byte)});
        none.push_back({byte, static_cast<std::uint8_t>(~input_mask(l, byte))});
    }
    cases.push_back({every, 0x03, 0x3F});
    cases.push_back({none, 0x00, 0x00});
    return cases;
}

// Where the JVS tests write the inputs: the poll cases set bytes 3 and 4
// only (jvs_decode_test), and the lifecycle and key tests set test, service
// and beams 0 to 3 in byte 3.
constexpr bool inputs_where_the_jvs_tests_write_them(const layout& l) {
    for (const report_bit& bit : {l.test, l.service, l.beams[0], l.beams[1], l.beams[2], l.beams[3]})
        if (bit.byte != 3) return false;
    return (l.beams[4].byte == 3 || l.beams[4].byte == 4) && (l.beams[5].byte == 3 || l.beams[5].byte == 4);
}

inline std::string byte_text(std::size_t byte, std::uint8_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "b%zu %02X", byte, value);
    return text;
}

// The poll's cases: a zero report, each button and beam case of the
// variant's (its file's and the derived ones) over zero bytes, the bytes the
// poll ignores all set, and every bit set. `names` keeps their names.
inline std::vector<poll_case> poll_cases_of(const std::vector<jvs_example>& examples, std::deque<std::string>& names,
                                            const layout& l) {
    std::vector<poll_case> cases = {{"zero report", 0x00, 0x00, 0x00, 0x00, 0x00}};
    for (const jvs_example& e : examples) {
        poll_case c{nullptr, 0x00, 0x00, 0x00, e.buttons, e.beams};
        std::string name;
        bool fits = true;
        for (auto [byte, value] : e.report) {
            if (byte == 3) c.byte3 = value;
            else if (byte == 4) c.byte4 = value;
            else fits = false;
            name += byte_text(byte, value) + " ";
        }
        if (!fits) continue;
        c.name = names.emplace_back(name).c_str();
        cases.push_back(c);
    }
    cases.push_back({"unread: every bit but the inputs'", static_cast<std::uint8_t>(~input_mask(l, 3)),
                     static_cast<std::uint8_t>(~input_mask(l, 4)), 0xFF, 0x00, 0x00});
    cases.push_back({"every bit set", 0xFF, 0xFF, 0xFF, 0x03, 0x3F});
    return cases;
}

// ---- Reads in pieces -----------------------------------------------------------

// Consecutive reads of one report: whole and longer, in pieces of about a
// third with a shorter last one, an empty read first, and one piece followed
// by a long read of the rest. Each case ends at the report's end.
inline std::vector<std::vector<read_piece>> read_cases_of(std::size_t report_length) {
    const int length = static_cast<int>(report_length);
    const int piece = length / 3 + 1;
    std::vector<read_piece> pieces;
    for (int first = 0; first < length; first += piece)
        pieces.push_back({piece, first, std::min(piece, length - first)});
    pieces.push_back({piece, 0, piece});
    pieces.push_back({4096, piece, length - piece});
    return {
        {{length, 0, length}, {4096, 0, length}, {length + 1, 0, length}},
        pieces,
        {{0, 0, 0}, {length, 0, length}},
        {{piece, 0, piece}, {4096, piece, length - piece}, {4096, 0, length}},
    };
}

// ---- LED packet text ---------------------------------------------------------

// device_leds_test's example: host slider colours 11 22 33, 44 55 66, ... and
// A0 B0 C0 last, each group as the packet holds it, in "%02X " text.
inline std::string group_text(const std::uint8_t* group, const layout& l) {
    std::string text;
    char hex[4];
    for (std::uint8_t k : l.slider_colour_order) {
        std::snprintf(hex, sizeof hex, "%02X ", group[k]);
        text += hex;
    }
    return text;
}

// ---- The pair test -------------------------------------------------------------

inline pair_step pair_step_of(const layout& l, const char* name, std::initializer_list<report_bit> bits,
                              std::initializer_list<touch> touches) {
    pair_step step{name};
    for (report_bit bit : bits) set_bit(step.report.data(), bit);
    touch_items(l, step.report.data(), touches);
    const decoded d = decode_by_layout(l, step.report.data());
    step.buttons = d.buttons;
    step.beams = d.beams;
    step.cells = cells_of_touches(l, touches);
    return step;
}

// Idle, three steps that each change the buttons, the beams and the cells,
// idle again; the step before the last holds every input (jvs_pair_test
// relies on that).
inline std::vector<pair_step> pair_steps_of(const layout& l) {
    std::vector<pair_step> steps = {{"idle"}};
    steps.push_back(pair_step_of(l, "test, beams 0 and 5, items 0 and 31", {l.test, l.beams[0], l.beams[5]},
                                 {{0, 0x80}, {31, 0x01}}));
    pair_step second = pair_step_of(l, "service, beams 1 to 4, items 1 to 30, item n with pressure n + 4",
                                    {l.service, l.beams[1], l.beams[2], l.beams[3], l.beams[4]}, {});
    for (std::size_t item = 1; item + 1 < slider_item_count; ++item) {
        const auto pressure = static_cast<std::uint8_t>(item + 4);
        set_item(l, second.report.data(), item, pressure);
        second.cells[cell_index(item)] = cell_value(l, pressure);
    }
    steps.push_back(second);
    const report_bit* b = l.beams;
    pair_step all = pair_step_of(l, "every input", {l.test, l.service, b[0], b[1], b[2], b[3], b[4], b[5]}, {});
    for (std::size_t item = 0; item < slider_item_count; ++item) set_item(l, all.report.data(), item, 0xFF);
    all.cells = all_cells(cell_value(l, 0xFF));
    steps.push_back(all);
    steps.push_back({"idle again"});
    return steps;
}

}  // namespace variant_reports
