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

inline constexpr unsigned char led_endpoint = 0x03;
inline constexpr unsigned led_timeout_ms = 20;

}  // namespace slidebridge
