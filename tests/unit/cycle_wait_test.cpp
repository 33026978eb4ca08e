// The choice of the slider cycle's wait from timed plain sleeps.
#include <gtest/gtest.h>

#include <array>

#include "platform/cycle_wait.h"

namespace slidebridge::platform {
namespace {

struct wait_case {
    const char* name;
    std::array<double, cycle_wait_samples> lasted_ms;
    unsigned period_ms;
    bool high_resolution_timer;
    cycle_wait expected;
};

// Sleeps as measured under Wine (about 1.1 ms), on Windows at its default
// 15.625 ms tick (the first sleep may end on a tick that was nearly due), and
// at a raised 1 ms resolution; a stalled sleep among them.
const wait_case cases[] = {
    {"wine, close to the period", {1.09, 1.11, 1.10}, 1, true, cycle_wait::sleep},
    {"wine without a high-resolution timer", {1.09, 1.11, 1.10}, 1, false, cycle_wait::sleep},
    {"wine, one sleep stalled", {1.10, 42.0, 1.12}, 1, true, cycle_wait::sleep},
    {"raised resolution, sleeps up to 1.5 periods", {1.2, 1.5, 1.9}, 1, true, cycle_wait::sleep},
    {"default tick", {0.3, 15.6, 15.7}, 1, true, cycle_wait::high_resolution_timer},
    {"default tick, no high-resolution timer", {0.3, 15.6, 15.7}, 1, false, cycle_wait::sleep_at_raised_resolution},
    {"raised resolution, sleeps of two periods", {1.9, 2.0, 2.0}, 1, true, cycle_wait::high_resolution_timer},
    {"just over 1.5 periods", {1.0, 1.51, 2.0}, 1, true, cycle_wait::high_resolution_timer},
    {"longer period, close", {5.1, 5.2, 5.3}, 5, true, cycle_wait::sleep},
    {"longer period, on the tick", {15.6, 15.6, 4.0}, 5, true, cycle_wait::high_resolution_timer},
};

TEST(CycleWait, ChoosesFromTheMedianSleep) {
    for (const wait_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_cycle_wait(c.lasted_ms, c.period_ms, c.high_resolution_timer), c.expected);
    }
}

}  // namespace
}  // namespace slidebridge::platform
