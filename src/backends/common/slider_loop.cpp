// Body of the slider thread: the block, decoded into host cells, handed to
// the host once per cycle while the running flag is set.
#include <memory>

#include "backends/backend.h"
#include "lib/device_state.h"
#include "platform/platform.h"

namespace slidebridge {

void run_slider_loop(slider_callback callback) {
    // Our own share keeps the view mapped for as long as the loop reads it.
    const std::shared_ptr<const block_handle> block = device_block_slot;
    if (!block)
        return;
    const volatile std::uint8_t* const view = block->view;
    const std::size_t length = block->length;

    platform::cycle_timer* const timer = platform::create_cycle_timer();
    while (running_flag.load()) {
        std::uint8_t cells[slider_cells] = {};
        decode_slider(view, length, cells);
        callback(cells);
        platform::wait_one_cycle(timer);
    }
    platform::destroy_cycle_timer(timer);
}

}  // namespace slidebridge
