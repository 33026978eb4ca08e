// The operations every controller backend provides under fixed names. A
// build compiles exactly one backend; the exports reach it through these.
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

// Length of the backend's input report: the requested block size. Its value
// comes from the variant list (backends/report_size.cpp).
extern const std::size_t report_size;

// The slider thread's loop: while the running flag is set, decodes the
// block of the given length into 32 pressures, calls the callback and waits
// until the report count has changed since the cycle began or 1 ms has
// passed (slider_cycle_ms in slider_loop.cpp). The caller keeps the block
// mapped until it returns.
void run_slider_loop(slider_callback callback, const volatile std::uint8_t* block, std::size_t length,
                     const std::atomic<bool>& running, const std::atomic<std::uint32_t>& reports);

// Decodes one slider frame from a block of the given length; cells whose
// items lie beyond the length are 0. Reads each block byte at most once.
void decode_slider(const volatile std::uint8_t* block, std::size_t length, std::uint8_t cells[slider_cells]);

struct jvs_inputs {
    std::uint8_t buttons;  // bit 0 test, bit 1 service
    std::uint8_t beams;    // bits 0 to 5 the six air beams
};

// The operator-button byte and the beam byte of the block. Never reads past
// the length; missing bytes count as 0.
jvs_inputs decode_jvs_inputs(const volatile std::uint8_t* block, std::size_t length);

// LED packet fills; the caller holds the LED packet lock.
void init_led_packet(std::uint8_t packet[led_packet_size]);
void fill_slider_leds(std::uint8_t packet[led_packet_size], const std::uint8_t* host_rgb);
// Board 0 or 1; returns false and changes nothing for board 2 or more.
bool fill_board_leds(std::uint8_t packet[led_packet_size], std::uint8_t board, const std::uint8_t* host_rgb);

// Sends the whole packet to the controller's bulk endpoint 0x03 through the
// opened device and libusb's entry points. Returns 0 when it went out (also
// a Timeout or Interrupted after some bytes went), otherwise the libusb
// result code of the failed transfer.
int send_led_packet(const std::uint8_t packet[led_packet_size], libusb_device_handle* device, const usb_api& usb);

}  // namespace slidebridge
