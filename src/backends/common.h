// What every backend shares, built once per word size in the core
// (backends/common/) or from the variant list (backends/report_size.cpp),
// and the sizes the backends' contract (backends/backend.h) is written in.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct libusb_device_handle;

namespace slidebridge {

struct usb_api;

using slider_callback = void (*)(const std::uint8_t* pressures);

inline constexpr std::size_t slider_cells = 32;
inline constexpr std::size_t led_packet_size = 240;

// Length of the variant's input report: the requested block size. Its value
// comes from the variant list (backends/report_size.cpp).
extern const std::size_t report_size;

// ---- The slider cycle --------------------------------------------------------
// Where each piece of a cycle lives:
//   the input thread reads a report into the shared block, then raises the
//     report count and wakes the slider thread: lib/controller.cpp
//     (run_input_thread); the count is lib/device_state.h's report_count;
//   the slider thread runs the loop over its share of the block, and a stop
//     or start from its callback: lib/slider_thread.cpp (run_slider_thread);
//   the loop, once per cycle: run_slider_loop below
//     (backends/common/slider_loop.cpp, with the period slider_cycle_ms);
//   the decode of the block into host cells: the backend's decode_slider
//     (backends/<folder>/backend.cpp), the cell order in
//     backends/common/cell_order.h;
//   the wait for the next report or the period: the cycle timer of
//     platform/platform.h, chosen by platform/cycle_wait.h and made in
//     platform/win32/threads.cpp.

// The slider thread's loop: while the running flag is set, decodes the
// block of the given length into 32 pressures, calls the callback and waits
// until the report count has changed since the cycle began or 1 ms has
// passed (slider_cycle_ms in slider_loop.cpp). The caller keeps the block
// mapped until it returns.
void run_slider_loop(slider_callback callback, const volatile std::uint8_t* block, std::size_t length,
                     const std::atomic<bool>& running, const std::atomic<std::uint32_t>& reports);

// ---- The LED packet ------------------------------------------------------------
// The header and the two boards are the same in every variant; the slider
// groups are the backend's (fill_slider_leds). The caller holds the LED
// packet lock.

// Writes the packet's header.
void init_led_packet(std::uint8_t packet[led_packet_size]);
// Board 0 or 1; returns false and changes nothing for board 2 or more.
bool fill_board_leds(std::uint8_t packet[led_packet_size], std::uint8_t board, const std::uint8_t* host_rgb);

// Sends the whole packet to the controller's bulk endpoint 0x03 through the
// opened device and libusb's entry points. Returns 0 when it went out (also
// a Timeout or Interrupted after some bytes went), otherwise the libusb
// result code of the failed transfer.
int send_led_packet(const std::uint8_t packet[led_packet_size], libusb_device_handle* device, const usb_api& usb);

}  // namespace slidebridge
