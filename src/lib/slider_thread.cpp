#include "lib/slider_thread.h"

#include <utility>

#include "lib/device_state.h"

namespace slidebridge {
namespace {

// Named by a start from inside the callback after a stop; null otherwise.
// Only the slider thread reads or writes it, and one slider thread at most
// runs at a time.
slider_callback restart_callback = nullptr;

// After the loop has found the flag clear: the callback to go on with, null
// when the thread is to end. The flag is set before the pending join is
// read, and a joining call says so before it clears the flag: either this
// sees the join, or the join's clearing comes after and ends the loop again.
slider_callback restarted_callback() {
    slider_callback next = std::exchange(restart_callback, nullptr);
    if (next == nullptr) return nullptr;
    running_flag.exchange(true, std::memory_order_seq_cst);
    if (!slider_join_pending.load()) return next;
    running_flag.exchange(false, std::memory_order_seq_cst);
    return nullptr;
}

}  // namespace

void run_slider_thread(slider_thread_start start) {
    if (!start.block) return;
    for (slider_callback callback = start.callback; callback != nullptr; callback = restarted_callback())
        run_slider_loop(callback, start.block->view, start.block->length, running_flag, report_count);
}

void stop_slider_from_callback() {
    restart_callback = nullptr;
    running_flag.exchange(false, std::memory_order_seq_cst);
}

void start_slider_from_callback(slider_callback callback) {
    if (running_flag.load()) return;
    restart_callback = callback;
}

}  // namespace slidebridge
