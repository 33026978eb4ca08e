// The slider thread's loop: the block, decoded into host cells, handed to
// the host once per cycle while the running flag is set; a cycle ends with a
// new report or the period, whichever comes first.
#include "backends/backend.h"
#include "backends/common.h"
#include "platform/platform.h"

namespace slidebridge {

// The longest wait after each callback, in ms: the one place to change it.
// The cycle timer chooses how to wait it out on this platform.
constexpr unsigned slider_cycle_ms = 1;

void run_slider_loop(slider_callback callback, const volatile std::uint8_t* block, std::size_t length,
                     const std::atomic<bool>& running, const std::atomic<std::uint32_t>& reports) {
    platform::cycle_timer* const timer = platform::create_cycle_timer(slider_cycle_ms, &reports);
    while (running.load()) {
        // Counted before the block is read: a report that lands during the
        // decode or the callback ends the wait at once.
        const std::uint32_t seen = reports.load(std::memory_order_acquire);
        std::uint8_t cells[slider_cells] = {};
        decode_slider(block, length, cells);
        callback(cells);
        platform::wait_one_cycle(timer, seen);
    }
    platform::destroy_cycle_timer(timer);
}

}  // namespace slidebridge
