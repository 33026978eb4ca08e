// The slider thread's body in the device-side build, and what a start or a
// stop called from inside its callback does.
#pragma once

#include <memory>

#include "backends/common.h"
#include "shared_block/shared_block.h"

namespace slidebridge {

// What a start hands the slider thread it starts: the host's callback and
// the thread's own share of the block slot, taken by the start; empty when
// the slot was empty then, and the thread ends at once.
struct slider_thread_start {
    slider_callback callback = nullptr;
    std::shared_ptr<const block_handle> block;
};

// Runs the backend's slider loop with the callback over the block until the
// running flag is clear. When the last callback stopped the slider and then
// started it, the loop goes on with the callback of that start, unless a
// call on another thread waits for this thread to end (slider_join_pending).
// The share keeps the view mapped for as long as the loop reads it.
void run_slider_thread(slider_thread_start start);

// A stop from inside the callback: clears the running flag, so the thread
// ends once the callback has returned, and drops a start noted before it.
void stop_slider_from_callback();

// A start from inside the callback: after a stop, the callback the loop is
// to go on with; while the flag is set, the thread keeps its callback.
void start_slider_from_callback(slider_callback callback);

}  // namespace slidebridge
