// The state slidebridge-check's threads share: the facts the snapshots copy
// and what the slider callback and the helper's lines leave beside them.
//
// The slider callback (library's slider thread), the two pipe readers and the
// main thread meet in `facts` under `lock`. The DLLs are never called with
// the lock held: a DLL that logs may wait on a full pipe whose reader needs
// the lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "snapshot.h"

namespace check {

inline constexpr std::size_t touch_order_length = 8;

struct check_state {
    std::mutex lock;
    snapshot facts;
    // The latest slider callback's array, and the cells whose touches began,
    // in a ring of the last `touch_order_length`.
    std::array<std::uint8_t, cell_count> previous_pressures{};
    std::array<int, touch_order_length> touch_ring{};
    std::size_t touch_count = 0;
    // For the rates: callbacks and polls that changed something.
    std::uint64_t slider_change_total = 0;
    std::uint64_t jvs_change_total = 0;
};

// Writes to the standard output the tool was started with (the DLLs' own
// standard output is a pipe).
void write_output(const std::string& text);
// The same for a message of the tool's own: on a console it is wrapped at
// words to the window's width, as the screens are.
void write_message(const std::string& text);

}  // namespace check
