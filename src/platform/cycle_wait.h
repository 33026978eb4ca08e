// Which wait paces the slider cycle, chosen from how long the waits lasted
// here, and how a wait for the next report ends. Portable: the Win32 layer
// times the waits and makes them; the decisions need no Windows call.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace slidebridge::platform {

enum class cycle_wait {
    // Where the system has an address wait (Windows 8 and later): the input
    // thread wakes the slider thread on each report, and the period is the
    // wait's timeout.
    report_wake,                       // the address wait, its timeout the period
    report_wake_at_raised_resolution,  // the same with the system timer resolution raised to the period
    // Without it, one wait of the period after each callback.
    sleep,                       // the platform's sleep for the period
    high_resolution_timer,       // a high-resolution waitable timer, set one period ahead
    sleep_at_raised_resolution,  // the plain sleep with the system timer resolution raised to the period
};

// How many waits of one period are timed before a choice. The first may end
// early on a tick that was nearly due; the median of three is a whole tick
// where waits wait for the tick, and survives one stalled wait.
inline constexpr std::size_t cycle_wait_samples = 3;

// With the report wake, the waits are timed again after this many cycles
// since the last choice: a machine that gets busy, or a timer resolution
// that another program lowers again, shows in the timeouts later on.
inline constexpr std::size_t cycle_wait_resample_every = 1000;

// A wait is close enough while it lasts at most this many periods at the
// median. Where waits end on the system tick (15.625 ms by default on
// Windows) they last many periods; under Wine the plain sleep lasts about
// 1.1 ms and costs the wineserver nothing, while its high-resolution timer
// costs two server requests per cycle and lasts longer.
inline constexpr double cycle_sleep_close_enough = 1.5;

// The wait for a cycle of period_ms, given how long cycle_wait_samples waits
// of period_ms lasted, in ms (plain sleeps, or report waits that ran to their
// timeout), whether a high-resolution timer could be made and whether the
// system has the address wait. A wait that ends on the tick is kept, but with
// the tick raised to the period, unless a high-resolution timer can stand in
// (without the address wait only).
inline cycle_wait choose_cycle_wait(std::array<double, cycle_wait_samples> lasted_ms, unsigned period_ms,
                                    bool high_resolution_timer, bool address_wait) {
    std::sort(lasted_ms.begin(), lasted_ms.end());
    const bool close = lasted_ms[cycle_wait_samples / 2] <= cycle_sleep_close_enough * period_ms;
    if (address_wait) return close ? cycle_wait::report_wake : cycle_wait::report_wake_at_raised_resolution;
    if (close) return cycle_wait::sleep;
    return high_resolution_timer ? cycle_wait::high_resolution_timer : cycle_wait::sleep_at_raised_resolution;
}

// Which waits are timed. Without the address wait: the thread's first
// cycle_wait_samples waits, plain sleeps, once. With it: the report waits
// that ran their whole period (one a report ended early says nothing of how
// long the timeout lasts), from the start and again every
// cycle_wait_resample_every cycles, until the resolution has been raised.
struct wait_sampling {
    std::size_t sampled = 0;       // samples of the current round
    std::size_t since_choice = 0;  // cycles since the last choice
    bool resampling = false;       // rounds follow one another (report wake)
    std::array<double, cycle_wait_samples> lasted_ms{};
};

// Whether the next wait that runs its whole period is timed.
inline bool sampling(const wait_sampling& s) { return s.sampled < cycle_wait_samples; }

// Notes how long a timed wait lasted; true when the round is complete and
// the wait is to be chosen again from lasted_ms.
inline bool note_sample(wait_sampling& s, double lasted_ms) {
    if (!sampling(s)) return false;
    s.lasted_ms[s.sampled++] = lasted_ms;
    if (sampling(s)) return false;
    s.since_choice = 0;
    return true;
}

// Counts a cycle; with resampling, a new round begins once enough cycles
// have gone by since the last choice.
inline void count_cycle(wait_sampling& s) {
    if (sampling(s) || !s.resampling) return;
    if (++s.since_choice >= cycle_wait_resample_every) s.sampled = 0;
}

// One cycle's wait for the next report. wait_once() waits until a new report
// has come or the period has passed, and says whether a report came. A
// period that passes right after a cycle a report ended is waited once more:
// while reports flow, the next one is late, not gone, and a callback for the
// report already delivered would come just before the new one. A second
// period without a report means the reports stopped: from then on the
// callbacks follow at the period's cadence. `reports_flowing` carries what
// the last cycle saw. Returns whether a report ended the wait.
template <typename WaitOnce>
bool wait_for_next_report(bool& reports_flowing, WaitOnce&& wait_once) {
    bool report = wait_once();
    if (!report && reports_flowing) report = wait_once();
    reports_flowing = report;
    return report;
}

// At most two callbacks a period (2,000 a second at 1 ms), however fast the
// reports come: a cycle whose wait begins less than a period after the wait
// two cycles before it began first holds, reports or not, until a period
// after that one, then waits for a report as every cycle does. So every two
// waits take a period at least. Reports
// a period apart (the 1 kHz stream) never meet the rule, nor does a late
// report that comes just after a timeout's callback: the report after it is
// a period on. A hold counts as its wait's beginning.
struct callback_pace {
    int noted = 0;              // waits noted so far, counted up to 2
    double last_ms = 0;         // when the previous cycle's wait began
    double before_last_ms = 0;  // when the one before it began
};

// Notes that a cycle's wait begins at now_ms; returns when its hold ends:
// now_ms when it has none.
inline double hold_until(callback_pace& pace, double now_ms, unsigned period_ms) {
    double begins_ms = now_ms;
    if (pace.noted == 2 && now_ms - pace.before_last_ms < period_ms) begins_ms = pace.before_last_ms + period_ms;
    pace.before_last_ms = pace.last_ms;
    pace.last_ms = begins_ms;
    if (pace.noted < 2) ++pace.noted;
    return begins_ms;
}

// Whether the wait runs with the system timer resolution raised to the
// period: a timer holds such a wait only once the raise succeeded, and
// lowers the resolution again when destroyed.
inline bool raises_timer_resolution(cycle_wait wait) {
    return wait == cycle_wait::report_wake_at_raised_resolution || wait == cycle_wait::sleep_at_raised_resolution;
}

// A short name of the wait, for printouts.
inline const char* cycle_wait_name(cycle_wait wait) {
    switch (wait) {
    case cycle_wait::report_wake: return "wake on each report, the period as timeout";
    case cycle_wait::report_wake_at_raised_resolution:
        return "wake on each report, the period as timeout at a raised timer resolution";
    case cycle_wait::sleep: return "plain sleep";
    case cycle_wait::high_resolution_timer: return "high-resolution waitable timer";
    case cycle_wait::sleep_at_raised_resolution: return "plain sleep at a raised timer resolution";
    }
    return "unknown";
}

}  // namespace slidebridge::platform
