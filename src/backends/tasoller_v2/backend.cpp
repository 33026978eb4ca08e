// TASOLLER, second protocol variant: a 36-byte input report with one
// pressure byte per slider cell, and slider colours with their first two
// bytes swapped.
#include "backends/backend.h"
#include "backends/common/cell_order.h"
#include "backends/common/led_layout.h"
#include "backends/common/report_bytes.h"

namespace slidebridge {

namespace {

// Pressure item i is report byte 4 + i.
constexpr std::size_t first_pressure_byte = 4;

// Bits 0 to 5 the beams, bit 6 test, bit 7 service.
constexpr std::size_t input_byte = 3;

}  // namespace

inline namespace SLIDEBRIDGE_BACKEND_NAMESPACE {

void decode_slider(const volatile std::uint8_t* block, std::size_t length, std::uint8_t cells[slider_cells]) {
    std::uint8_t items[slider_cells];
    copy_report_bytes(block, length, first_pressure_byte, items);
    for (std::size_t item = 0; item < slider_cells; ++item)
        cells[cell_of_item(item)] = items[item];
}

jvs_inputs decode_jvs_inputs(const volatile std::uint8_t* block, std::size_t length) {
    // A single read, so buttons and beams always come from one report.
    const std::uint8_t b3 = length > input_byte ? block[input_byte] : 0;
    jvs_inputs inputs;
    inputs.buttons = static_cast<std::uint8_t>(b3 >> 6);
    inputs.beams = static_cast<std::uint8_t>(b3 & 0x3F);
    return inputs;
}

// Each slider colour group with its first two bytes swapped.
void fill_slider_leds(std::uint8_t packet[led_packet_size], const std::uint8_t* host_rgb) {
    copy_slider_colours(packet, host_rgb, {1, 0, 2});
}

}  // namespace SLIDEBRIDGE_BACKEND_NAMESPACE

}  // namespace slidebridge
