// What the native fake of the platform's cycle timer observed.
#pragma once

#include <atomic>

namespace slidebridge::fake_timing {

extern std::atomic<int> timers_created;
extern std::atomic<int> timers_destroyed;
extern std::atomic<int> cycles_waited;
// The period the last timer was created with.
extern std::atomic<unsigned> timer_period_ms;
// Waits or destroys given a pointer other than the last created timer.
extern std::atomic<int> foreign_timer_uses;

void reset();

}  // namespace slidebridge::fake_timing
