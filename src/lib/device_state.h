// Process-wide state of the device-side build: the slots, the running flag
// and the LED packet buffer with its lock. All of it is empty, clear or zero
// when the library is loaded.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>

#include "backends/common.h"
#include "lib/usb_error_text.h"
#include "platform/usb_api.h"
#include "shared_block/shared_block.h"

namespace slidebridge {

// The opened controller and the interfaces claimed through it.
struct device_handle {
    libusb_device_handle* usb = nullptr;
    std::bitset<256> claimed;
};

// libusb's entry points; set before the device slot is filled, so whoever
// finds the slot filled can use them.
extern std::atomic<const usb_api*> usb_entry_points;

// Set-once: the first store wins and the handle is never released.
extern std::atomic<device_handle*> device_slot;

// Stores the handle if the slot is empty; false when it already held one.
bool store_device_handle(device_handle* handle);

// Filled at most once by chuni_io_slider_init; the slider thread holds a share
// of it while it runs.
extern std::shared_ptr<const block_handle> device_block_slot;

// Set by chuni_io_slider_start, cleared by chuni_io_slider_stop, read at the
// start of every slider cycle.
extern std::atomic<bool> running_flag;

// Raised by the input thread after each transfer that brought report bytes
// and after it cleared the report, before it wakes the slider thread, which
// waits on it (platform::wake_report_waiter). Only its changes count.
extern std::atomic<std::uint32_t> report_count;

// Set, before it clears the running flag, by a start or stop that is about
// to wait for the slider thread, and cleared once the thread has ended: a
// start from that thread's last callback then does not keep it going.
extern std::atomic<bool> slider_join_pending;

// The LED packet; every change and transfer happens under led_packet_lock.
extern std::mutex led_packet_lock;
extern std::uint8_t led_packet[led_packet_size];

}  // namespace slidebridge
