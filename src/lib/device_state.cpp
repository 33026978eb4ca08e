/*
 * Holds the state that the host's calls, the input thread and the slider thread share.
 */
#include "lib/device_state.h"

namespace slidebridge {

std::atomic<const usb_api*> usb_entry_points{nullptr};
std::atomic<device_handle*> device_slot{nullptr};
std::shared_ptr<const block_handle> device_block_slot;
std::atomic<bool> running_flag{false};
std::atomic<std::uint32_t> report_count{0};
std::atomic<bool> slider_join_pending{false};
std::mutex led_packet_lock;
std::uint8_t led_packet[led_packet_size] = {};

bool store_device_handle(device_handle* handle) {
    device_handle* empty = nullptr;
    // On success, the release half publishes the handle's fields to threads that load the slot
    // with acquire.
    return device_slot.compare_exchange_strong(empty, handle, std::memory_order_acq_rel);
}

}  // namespace slidebridge
