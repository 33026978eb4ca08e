// The parts of the LED packet both protocol variants fill alike: the header
// and the two boards.
#include <cstring>

#include "backends/common.h"
#include "backends/common/led_layout.h"

namespace slidebridge {

static_assert(board_led_offset[1] + board_led_groups * led_group_size == led_packet_size);

void init_led_packet(std::uint8_t packet[led_packet_size]) {
    std::memcpy(packet, led_header, sizeof led_header);
}

bool fill_board_leds(std::uint8_t packet[led_packet_size], std::uint8_t board, const std::uint8_t* host_rgb) {
    if (board >= board_count)
        return false;
    // One host colour for the whole board, its first two bytes swapped.
    const std::uint8_t* colour = host_rgb + board_host_colour[board];
    const std::uint8_t first = colour[1];
    const std::uint8_t second = colour[0];
    const std::uint8_t third = colour[2];
    std::uint8_t* group = packet + board_led_offset[board];
    for (std::size_t g = 0; g < board_led_groups; ++g, group += led_group_size) {
        group[0] = first;
        group[1] = second;
        group[2] = third;
    }
    return true;
}

}  // namespace slidebridge
