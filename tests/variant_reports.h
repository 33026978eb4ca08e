// The controller's input report and slider colours as each variant writes
// them: one row per variant of src/backends/variants.txt, read by the unit
// tests, the Windows tests and the simulated controller. The rows follow the
// controller's documentation, not the backends, so that the tests check the
// backends against it.
#pragma once

#include <cstddef>
#include <cstdint>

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
    int variant;
    slider_items items;
    std::size_t first_item;
    report_bit test;
    report_bit service;
    report_bit beams[6];                  // JVS beam bit i
    std::uint8_t slider_colour_order[3];  // packet byte k of a slider group is host byte order[k] of it
};

inline constexpr layout layouts[] = {
    {1, slider_items::touch_bits, 34, {3, 0x08}, {3, 0x04},
     {{3, 0x20}, {3, 0x10}, {3, 0x80}, {3, 0x40}, {4, 0x02}, {4, 0x01}}, {2, 1, 0}},
    {2, slider_items::pressure_bytes, 4, {3, 0x40}, {3, 0x80},
     {{3, 0x01}, {3, 0x02}, {3, 0x04}, {3, 0x08}, {3, 0x10}, {3, 0x20}}, {1, 0, 2}},
};

constexpr const layout* find_layout(int variant) {
    for (const layout& l : layouts)
        if (l.variant == variant) return &l;
    return nullptr;
}

constexpr bool every_variant_has_a_layout() {
    for (const slidebridge::variant& v : slidebridge::variants) {
        bool found = false;
        for (const layout& l : layouts) found = found || l.variant == v.number;
        if (!found) return false;
    }
    return true;
}
static_assert(every_variant_has_a_layout(), "a variant of src/backends/variants.txt has no row in variant_reports.h");

// The row of a listed variant.
inline const layout& layout_of(int variant) { return *find_layout(variant); }

inline std::size_t report_length(int variant) { return slidebridge::find_variant(variant)->report_length; }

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

}  // namespace variant_reports
