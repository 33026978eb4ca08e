// Layout of the controller's LED packet, the same in both protocol variants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slidebridge {

inline constexpr std::uint8_t led_header[] = {0x42, 0x4C, 0x00};  // "BL", 0

inline constexpr std::size_t led_group_size = 3;

inline constexpr std::size_t slider_led_offset = 3;
inline constexpr std::size_t slider_led_groups = 31;

inline constexpr std::size_t board_count = 2;
inline constexpr std::size_t board_led_groups = 24;
inline constexpr std::size_t board_led_offset[board_count] = {96, 168};
// Each board shows one colour: this host colour group (50 and 60).
inline constexpr std::size_t board_host_colour[board_count] = {150, 180};

// Where each byte of a packet colour group comes from: indexes into the
// host's group of three.
struct colour_order {
    std::size_t first, second, third;
};

// Copies the 31 slider colour groups, each reordered, in the host's order.
inline void copy_slider_colours(std::uint8_t* packet, const std::uint8_t* host_rgb, colour_order order) {
    std::uint8_t* group = packet + slider_led_offset;
    for (std::size_t k = 0; k < slider_led_groups; ++k, group += led_group_size, host_rgb += led_group_size) {
        group[0] = host_rgb[order.first];
        group[1] = host_rgb[order.second];
        group[2] = host_rgb[order.third];
    }
}

inline constexpr unsigned char led_endpoint = 0x03;
inline constexpr unsigned led_timeout_ms = 20;

}  // namespace slidebridge
