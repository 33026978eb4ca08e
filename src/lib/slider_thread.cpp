#include "lib/slider_thread.h"

#include <memory>

#include "lib/device_state.h"

namespace slidebridge {

void run_slider_thread(slider_callback callback) {
    const std::shared_ptr<const block_handle> block = device_block_slot;
    if (!block) return;
    run_slider_loop(callback, block->view, block->length, running_flag);
}

}  // namespace slidebridge
