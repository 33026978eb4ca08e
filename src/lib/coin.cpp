/*
 * Reads the key bindings once and counts coin key presses from samples, keeping the key's last
 * state and the total in process-wide atomics.
 */
#include "lib/coin.h"

#include <atomic>

#include "platform/platform.h"

namespace slidebridge {
namespace {

std::atomic<bool> coin_key_held{false};
std::atomic<std::uint16_t> coin_counter{0};

}  // namespace

const key_bindings& get_key_bindings() {
    static const key_bindings bindings{
        static_cast<int>(platform::read_io3_key("test", default_key_bindings.test)),
        static_cast<int>(platform::read_io3_key("service", default_key_bindings.service)),
        static_cast<int>(platform::read_io3_key("coin", default_key_bindings.coin)),
    };
    return bindings;
}

std::uint16_t count_coin(bool coin_key_pressed) {
    if (coin_key_pressed) {
        // The exchange returns the previous state, so of several threads seeing the same press
        // only one adds a coin. Samples down, down, up, down return 1, 1, 1, 2.
        if (!coin_key_held.exchange(true, std::memory_order_acq_rel)) coin_counter.fetch_add(1, std::memory_order_acq_rel);
    } else {
        coin_key_held.store(false, std::memory_order_release);
    }
    return coin_counter.load(std::memory_order_acquire);
}

}  // namespace slidebridge
