// Which wait paces the slider cycle, chosen from how long the platform's
// plain sleep lasted here. Portable: the Win32 layer measures the sleeps and
// makes the wait; the choice itself needs no Windows call.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace slidebridge::platform {

enum class cycle_wait {
    sleep,                       // the platform's sleep for the period
    high_resolution_timer,       // a high-resolution waitable timer, set one period ahead
    sleep_at_raised_resolution,  // the plain sleep with the system timer resolution raised to the period
};

// How many sleeps of one period are timed before the choice. The first
// may end early on a tick that was nearly due; the median of three is a
// whole tick where sleeps wait for the tick, and survives one stalled sleep.
inline constexpr std::size_t cycle_wait_samples = 3;

// The plain sleep is kept while it lasts at most this many periods at the
// median. Where the sleep waits for the system tick (15.625 ms by default on
// Windows) it lasts many periods; under Wine it lasts about 1.1 ms and costs
// the wineserver nothing, while its high-resolution timer costs two server
// requests per cycle and lasts longer.
inline constexpr double cycle_sleep_close_enough = 1.5;

// The wait for a cycle of period_ms, given how long cycle_wait_samples plain
// sleeps of period_ms lasted, in ms, and whether a high-resolution timer
// could be made. Without one, a sleep that waits for the tick is kept but
// with the tick raised to the period.
inline cycle_wait choose_cycle_wait(std::array<double, cycle_wait_samples> sleep_lasted_ms, unsigned period_ms,
                                    bool high_resolution_timer) {
    std::sort(sleep_lasted_ms.begin(), sleep_lasted_ms.end());
    const double median = sleep_lasted_ms[cycle_wait_samples / 2];
    if (median <= cycle_sleep_close_enough * period_ms) return cycle_wait::sleep;
    return high_resolution_timer ? cycle_wait::high_resolution_timer : cycle_wait::sleep_at_raised_resolution;
}

// A short name of the wait, for printouts.
inline const char* cycle_wait_name(cycle_wait wait) {
    switch (wait) {
    case cycle_wait::sleep: return "plain sleep";
    case cycle_wait::high_resolution_timer: return "high-resolution waitable timer";
    case cycle_wait::sleep_at_raised_resolution: return "plain sleep at a raised timer resolution";
    }
    return "unknown";
}

}  // namespace slidebridge::platform
