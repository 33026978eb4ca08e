// The slider thread's loop: the block, decoded into host cells, handed to
// the host once per cycle while the running flag is set.
#include "backends/backend.h"
#include "platform/platform.h"

namespace slidebridge {

// The wait after each callback, in ms: the one place to change it. The
// cycle timer chooses how to wait it out on this platform.
constexpr unsigned slider_cycle_ms = 1;

void run_slider_loop(slider_callback callback, const volatile std::uint8_t* block, std::size_t length,
                     const std::atomic<bool>& running) {
    platform::cycle_timer* const timer = platform::create_cycle_timer(slider_cycle_ms);
    while (running.load()) {
        std::uint8_t cells[slider_cells] = {};
        decode_slider(block, length, cells);
        callback(cells);
        platform::wait_one_cycle(timer);
    }
    platform::destroy_cycle_timer(timer);
}

}  // namespace slidebridge
