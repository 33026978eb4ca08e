// How a variant's controller writes its input report and slider colours
// (struct layout), the shapes of the cases the tests run for a variant, and
// the helpers that write and read reports through a layout. Read through
// variant_reports.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "backends/variants.h"

namespace variant_reports {

struct report_bit {
    std::size_t byte;
    std::uint8_t mask;
};

enum class slider_items {
    touch_bits,      // one bit per item, from report bit first_item on; the host sees 255
    pressure_bytes,  // one byte per item, from report byte first_item on
};

struct layout {
    slider_items items;
    std::size_t first_item;
    report_bit test;
    report_bit service;
    report_bit beams[6];                  // JVS beam bit i
    std::uint8_t slider_colour_order[3];  // packet byte k of a slider group is host byte order[k] of it
};

constexpr std::size_t slider_item_count = 32;

// Host cell 2k is item 30 - 2k and cell 2k + 1 is item 31 - 2k: the host
// counts the item pairs from the slider's other end.
constexpr int cell_of_item(int item) { return 30 - item + 2 * (item % 2); }

// ---- What the tests expect of a variant ------------------------------------

// (report byte or host cell, value) pairs; every byte or cell not listed is 0.
using byte_values = std::vector<std::pair<std::size_t, std::uint8_t>>;
using cells_t = std::array<std::uint8_t, slider_item_count>;

// backend_test: a report and the cells the host sees.
struct slider_example {
    const char* name;
    byte_values report;
    byte_values cells;
};
struct whole_report_example {
    const char* name;
    std::vector<std::uint8_t> report;
    cells_t cells;
};
// backend_test: the listed bytes set, every other byte 0x00 and then 0xFF,
// and the buttons and beams they give.
struct jvs_example {
    byte_values report;
    std::uint8_t buttons, beams;
};

// slider_loop_test: a report in the block and what the host must see.
struct frame {
    byte_values bytes;
    byte_values cells;
};

// sim_modes_test: what the library makes of a report, decoded through the
// layout.
struct decoded {
    unsigned char cells[slider_item_count];
    unsigned char buttons;  // bit 0 test, bit 1 service
    unsigned char beams;    // bits 0 to 5
};
// sim_transfers_test: consecutive reads of one report, each as (length asked,
// first report byte, count returned).
struct read_piece {
    int length;
    int first;
    int count;
};

// device_leds_test: the slider colours of its example as the packet holds
// them, the first two groups and the last one.
struct slider_packet_text {
    const char* first_groups;
    const char* last_group;
};

// jvs_decode_test: report bytes 3 and 4 and every other byte in the block,
// and the poll's buttons and beams.
struct poll_case {
    const char* name;
    std::uint8_t byte3;
    std::uint8_t byte4;
    std::uint8_t every_other_byte;
    std::uint8_t buttons;
    std::uint8_t beams;
};

// pair_script.h: one step of the pair test, both sides' view of a report.
struct pair_step {
    const char* name;
    std::array<std::uint8_t, slidebridge::longest_report_length()> report{};  // the variant's length goes out
    std::uint8_t buttons = 0;
    std::uint8_t beams = 0;
    cells_t cells{};
};

// ---- Helpers for writing reports --------------------------------------------

// The report byte that carries slider item `item`.
constexpr std::size_t item_byte(const layout& l, std::size_t item) {
    return l.items == slider_items::touch_bits ? (l.first_item + item) / 8 : l.first_item + item;
}

// Marks the item touched with the given pressure (a touch bit has none).
inline void set_item(const layout& l, std::uint8_t* report, std::size_t item, std::uint8_t pressure) {
    if (l.items == slider_items::touch_bits)
        report[item_byte(l, item)] |= static_cast<std::uint8_t>(1u << ((l.first_item + item) % 8));
    else
        report[item_byte(l, item)] = pressure;
}

// Clears the item's bit or byte.
inline void clear_item(const layout& l, std::uint8_t* report, std::size_t item) {
    if (l.items == slider_items::touch_bits)
        report[item_byte(l, item)] &= static_cast<std::uint8_t>(~(1u << ((l.first_item + item) % 8)));
    else
        report[item_byte(l, item)] = 0;
}

// What the host's cell shows for an item touched with that pressure.
constexpr std::uint8_t cell_value(const layout& l, std::uint8_t pressure) {
    return l.items == slider_items::touch_bits ? 255 : pressure;
}

// Whether the first `length` bytes of the report mark the item touched.
inline bool item_touched(const layout& l, const std::uint8_t* report, std::size_t length, std::size_t item) {
    const std::size_t byte = item_byte(l, item);
    if (byte >= length) return false;
    if (l.items == slider_items::touch_bits) return (report[byte] >> ((l.first_item + item) % 8)) & 1;
    return report[byte] != 0;
}

inline void set_bit(std::uint8_t* report, report_bit bit) { report[bit.byte] |= bit.mask; }

// A report of `length` bytes of `value`, with the listed bytes set.
inline std::vector<std::uint8_t> report_of(std::size_t length, std::uint8_t value, const byte_values& set = {}) {
    std::vector<std::uint8_t> report(length, value);
    for (auto [index, v] : set) report[index] = v;
    return report;
}

inline cells_t all_cells(std::uint8_t value) {
    cells_t cells;
    cells.fill(value);
    return cells;
}

}  // namespace variant_reports
