// The process-wide state of slidebridge-check, defined in check_main.cpp.
//
// The slider callback (library's slider thread), the two pipe readers and the
// main thread meet in `facts` under `state_lock`. The DLLs are never called
// with the lock held: a DLL that logs may wait on a full pipe whose reader
// needs the lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "snapshot.h"

namespace check {

inline constexpr std::size_t touch_order_length = 8;

extern std::mutex state_lock;
extern snapshot facts;
// Beside `facts`, under the same lock: what the slider callback and the
// helper's lines leave for the snapshots and the rates.
extern std::array<std::uint8_t, cell_count> previous_pressures;
extern std::array<int, touch_order_length> touch_ring;
extern std::size_t touch_count;
extern std::uint64_t slider_change_total;
extern std::uint64_t jvs_change_total;

// Writes to the standard output the tool was started with (the DLLs' own
// standard output is a pipe).
void write_output(const std::string& text);

}  // namespace check
