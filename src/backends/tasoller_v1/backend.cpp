// TASOLLER, first protocol variant: an 11-byte input report with one touch
// bit per slider cell, and slider colours in reversed byte order.
#include "backends/backend.h"
#include "backends/common/cell_order.h"
#include "backends/common/led_layout.h"
#include "backends/common/report_bytes.h"

namespace slidebridge {

namespace {

// Touch bit i is report bit 34 + i: byte 4 bit 2 up to byte 8 bit 1.
constexpr std::size_t first_touch_byte = 4;
constexpr std::size_t touch_bytes = 5;
constexpr std::size_t first_touch_bit = 2;

constexpr std::size_t button_byte = 3;
constexpr std::size_t second_beam_byte = 4;

}  // namespace

inline namespace SLIDEBRIDGE_BACKEND_NAMESPACE {

void decode_slider(const volatile std::uint8_t* block, std::size_t length, std::uint8_t cells[slider_cells]) {
    std::uint8_t bytes[touch_bytes];
    copy_report_bytes(block, length, first_touch_byte, bytes);
    for (std::size_t item = 0; item < slider_cells; ++item) {
        const std::size_t bit = first_touch_bit + item;  // counted from bit 0 of the first touch byte
        const bool touched = (bytes[bit / 8] >> (bit % 8)) & 1;
        cells[cell_of_item(item)] = touched ? 255 : 0;
    }
}

jvs_inputs decode_jvs_inputs(const volatile std::uint8_t* block, std::size_t length) {
    const std::uint8_t b3 = length > button_byte ? block[button_byte] : 0;
    const std::uint8_t b4 = length > second_beam_byte ? block[second_beam_byte] : 0;
    // The report holds the beams in pairs, each pair swapped against the
    // beam byte; test and service are swapped too.
    jvs_inputs inputs;
    inputs.buttons = static_cast<std::uint8_t>(((b3 >> 3) & 0x01) | ((b3 >> 1) & 0x02));
    inputs.beams = static_cast<std::uint8_t>(((b3 >> 5) & 0x05) | ((b3 >> 3) & 0x0A) | ((b4 << 3) & 0x10) |
                                             ((b4 << 5) & 0x20));
    return inputs;
}

// Each slider colour group reversed.
void fill_slider_leds(std::uint8_t packet[led_packet_size], const std::uint8_t* host_rgb) {
    copy_slider_colours(packet, host_rgb, {2, 1, 0});
}

}  // namespace SLIDEBRIDGE_BACKEND_NAMESPACE

}  // namespace slidebridge
