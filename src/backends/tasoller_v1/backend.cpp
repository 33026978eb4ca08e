// TASOLLER, first protocol variant: an 11-byte input report with one touch
// bit per slider cell, and slider colours in reversed byte order.
#include "backends/backend.h"
#include "backends/common/led_layout.h"
#include "backends/common/report_bytes.h"

namespace slidebridge {

const std::size_t report_size = 11;

namespace {

// Touch bit i is report bit 34 + i: byte 4 bit 2 up to byte 8 bit 1.
constexpr std::size_t first_touch_byte = 4;
constexpr std::size_t touch_bytes = 5;
constexpr unsigned first_touch_bit = 2;

constexpr std::size_t button_byte = 3;
constexpr std::size_t second_beam_byte = 4;

}  // namespace

void decode_slider(const volatile std::uint8_t* block, std::size_t length, std::uint8_t cells[slider_cells]) {
    std::uint8_t bytes[touch_bytes];
    copy_report_bytes<first_touch_byte, touch_bytes>(block, length, bytes);
    std::uint64_t packed = 0;
#pragma GCC unroll 8
    for (std::size_t n = 0; n < touch_bytes; ++n)
        packed |= std::uint64_t{bytes[n]} << (8 * n);
    const auto touches = static_cast<std::uint32_t>(packed >> first_touch_bit);

    // Bit c of by_cell is the touch bit of cell c: the 2-bit pairs of the
    // touch bits in reverse order.
    std::uint32_t by_cell = __builtin_bswap32(touches);
    by_cell = ((by_cell >> 4) & 0x0F0F0F0Fu) | ((by_cell & 0x0F0F0F0Fu) << 4);
    by_cell = ((by_cell >> 2) & 0x33333333u) | ((by_cell & 0x33333333u) << 2);

    // Each bit to a byte of 255 or 0, eight cells at a time.
#pragma GCC unroll 4
    for (std::size_t c = 0; c < slider_cells; c += 8) {
        const std::uint64_t spread = ((by_cell >> c) & 0xFFu) * 0x0101010101010101u & 0x8040201008040201u;
        // The top bit of a byte is set when the byte is not zero; no carry
        // crosses into the next byte.
        const std::uint64_t set = (((spread & 0x7F7F7F7F7F7F7F7Fu) + 0x7F7F7F7F7F7F7F7Fu) | spread) >> 7;
        const std::uint64_t bytes_of_cells = (set & 0x0101010101010101u) * 0xFFu;
#pragma GCC unroll 8
        for (std::size_t j = 0; j < 8; ++j)
            cells[c + j] = static_cast<std::uint8_t>(bytes_of_cells >> (8 * j));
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

}  // namespace slidebridge
