// What the native fake of the platform's cycle timer observed.
#pragma once

#include <atomic>
#include <cstdint>

namespace slidebridge::fake_timing {

extern std::atomic<int> timers_created;
extern std::atomic<int> timers_destroyed;
extern std::atomic<int> cycles_waited;
// The period the last timer was created with.
extern std::atomic<unsigned> timer_period_ms;
// Waits or destroys given a pointer other than the last created timer.
extern std::atomic<int> foreign_timer_uses;
// The report count the last timer was created over.
extern std::atomic<const std::atomic<std::uint32_t>*> timer_reports;

// How a wait ends: after 1 ms whatever happens (a silent controller), or
// only once the report count differs from the value its cycle began with,
// with no timeout: then every callback after the first is one a report
// caused. wake_report_waiter wakes such a wait.
enum class wait_end { period, report_only };
extern std::atomic<wait_end> wait_mode;
// Waits that a report ended, and wake_report_waiter calls.
extern std::atomic<int> waits_ended_by_report;
extern std::atomic<int> wakes;

void reset();

}  // namespace slidebridge::fake_timing
