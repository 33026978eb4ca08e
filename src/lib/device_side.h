// The exports' work in the device-side build: the controller, the input
// thread, the slider thread and the lights.
#pragma once

#include <cstdint>

#include "backends/common.h"

namespace slidebridge {

std::int32_t slider_init();
void slider_start(slider_callback callback);
void slider_stop();
std::int32_t led_init();
void slider_set_leds(const std::uint8_t* host_rgb);
void led_set_colors(std::uint8_t board, const std::uint8_t* host_rgb);

}  // namespace slidebridge
