// The slider cycle's decisions: the wait chosen from timed waits, when the
// waits are timed, and when a wait for the next report goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/cycle_wait.h"

namespace slidebridge::platform {
namespace {

struct wait_case {
    const char* name;
    std::array<double, cycle_wait_samples> lasted_ms;
    unsigned period_ms;
    bool high_resolution_timer;
    bool address_wait;
    cycle_wait expected;
};

// Waits as measured under Wine (about 1.1 ms; about 3 ms on a busy core), on
// Windows at its default 15.625 ms tick (the first may end on a tick that
// was nearly due), and at a raised 1 ms resolution; a stalled wait among
// them. Without the address wait, the plain sleeps of today's cycle.
const wait_case cases[] = {
    {"wine, close to the period", {1.09, 1.11, 1.10}, 1, true, false, cycle_wait::sleep},
    {"wine without a high-resolution timer", {1.09, 1.11, 1.10}, 1, false, false, cycle_wait::sleep},
    {"wine, one sleep stalled", {1.10, 42.0, 1.12}, 1, true, false, cycle_wait::sleep},
    {"raised resolution, sleeps up to 1.5 periods", {1.2, 1.5, 1.9}, 1, true, false, cycle_wait::sleep},
    {"default tick", {0.3, 15.6, 15.7}, 1, true, false, cycle_wait::high_resolution_timer},
    {"default tick, no high-resolution timer", {0.3, 15.6, 15.7}, 1, false, false,
     cycle_wait::sleep_at_raised_resolution},
    {"raised resolution, sleeps of two periods", {1.9, 2.0, 2.0}, 1, true, false, cycle_wait::high_resolution_timer},
    {"just over 1.5 periods", {1.0, 1.51, 2.0}, 1, true, false, cycle_wait::high_resolution_timer},
    {"longer period, close", {5.1, 5.2, 5.3}, 5, true, false, cycle_wait::sleep},
    {"longer period, on the tick", {15.6, 15.6, 4.0}, 5, true, false, cycle_wait::high_resolution_timer},
    {"report wake, timeouts close to the period", {1.06, 1.05, 1.07}, 1, true, true, cycle_wait::report_wake},
    {"report wake, one timeout stalled", {1.06, 30.0, 1.07}, 1, false, true, cycle_wait::report_wake},
    {"report wake, timeouts on the tick: raised, never the waitable timer", {0.3, 15.6, 15.7}, 1, true, true,
     cycle_wait::report_wake_at_raised_resolution},
    {"report wake on a busy core", {2.9, 3.1, 3.0}, 1, false, true, cycle_wait::report_wake_at_raised_resolution},
};

TEST(CycleWait, ChoosesFromTheMedianWait) {
    for (const wait_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_cycle_wait(c.lasted_ms, c.period_ms, c.high_resolution_timer, c.address_wait), c.expected);
    }
}

// Without resampling, the first three waits are timed and then none; with
// it, a new round begins cycle_wait_resample_every cycles after a choice,
// and cycles do not count while a round is under way.
TEST(CycleWait, TimesTheFirstWaitsAndWithResamplingAgainAfterEnoughCycles) {
    for (bool resampling : {false, true}) {
        SCOPED_TRACE(resampling ? "resampling" : "once");
        wait_sampling s;
        s.resampling = resampling;
        EXPECT_TRUE(sampling(s));
        EXPECT_FALSE(note_sample(s, 1.1));
        count_cycle(s);
        EXPECT_FALSE(note_sample(s, 1.2));
        EXPECT_TRUE(note_sample(s, 1.3)) << "the round is complete";
        EXPECT_EQ(s.lasted_ms, (std::array<double, cycle_wait_samples>{1.1, 1.2, 1.3}));
        EXPECT_FALSE(sampling(s));
        EXPECT_FALSE(note_sample(s, 9.0)) << "no sample outside a round";
        for (std::size_t k = 1; k < cycle_wait_resample_every; ++k) count_cycle(s);
        EXPECT_FALSE(sampling(s));
        count_cycle(s);
        EXPECT_EQ(sampling(s), resampling);
        if (!resampling) continue;
        EXPECT_FALSE(note_sample(s, 3.0));
        EXPECT_FALSE(note_sample(s, 3.1));
        EXPECT_TRUE(note_sample(s, 2.9));
        EXPECT_EQ(s.lasted_ms, (std::array<double, cycle_wait_samples>{3.0, 3.1, 2.9}));
        EXPECT_FALSE(sampling(s));
    }
}

// Each case: what the slider thread saw last, and how its waits end in
// turn (r: a report came, p: the period passed); the waits one cycle makes,
// whether a report ended it, and what the next cycle is told.
TEST(CycleWait, AWaitForTheNextReportWaitsOnceMoreOnlyRightAfterAReport) {
    struct report_case {
        const char* name;
        bool flowing_before;
        std::string ends;  // how the waits would end, in order
        std::size_t waits_made;
        bool report;
        bool flowing_after;
    };
    const report_case cases[] = {
        {"reports flow: the next ends the first wait", true, "r", 1, true, true},
        {"the first report after silence", false, "r", 1, true, true},
        {"silence goes on: one period per cycle", false, "pr", 1, false, false},
        {"a late report: waited for, no callback for the old one", true, "pr", 2, true, true},
        {"reports stopped: the callback after two periods", true, "ppr", 2, false, false},
    };
    for (const report_case& c : cases) {
        SCOPED_TRACE(c.name);
        bool flowing = c.flowing_before;
        std::size_t made = 0;
        const bool report = wait_for_next_report(flowing, [&] { return c.ends.at(made++) == 'r'; });
        EXPECT_EQ(made, c.waits_made);
        EXPECT_EQ(report, c.report);
        EXPECT_EQ(flowing, c.flowing_after);
    }
}

TEST(CycleWait, AWaitBegunLessThanAPeriodAfterTheOneTwoBeforeHoldsUntilAPeriodAfterIt) {
    struct pace_case {
        const char* name;
        std::vector<double> starts_ms;  // when each cycle's wait begins
        std::vector<double> holds_until_ms;
    };
    const pace_case cases[] = {
        {"1 kHz reports, late and early ones among them", {0, 1, 2, 3.4, 4.0, 5.0}, {0, 1, 2, 3.4, 4.0, 5.0}},
        {"a late report right after a timeout", {0, 1.06, 1.2, 2.1, 3.0}, {0, 1.06, 1.2, 2.1, 3.0}},
        {"half a period apart", {0, 0.5, 1.0, 1.5}, {0, 0.5, 1.0, 1.5}},
        {"a burst: the third waits for a period after the first, and the hold counts as its beginning",
         {0, 0.1, 0.2, 1.05, 1.1, 1.15}, {0, 0.1, 1.0, 1.1, 2.0, 2.1}},
    };
    for (const pace_case& c : cases) {
        SCOPED_TRACE(c.name);
        callback_pace pace;
        std::vector<double> holds;
        for (double start : c.starts_ms) holds.push_back(hold_until(pace, start, 1));
        ASSERT_EQ(holds.size(), c.holds_until_ms.size());
        for (std::size_t i = 0; i < holds.size(); ++i) EXPECT_DOUBLE_EQ(holds[i], c.holds_until_ms[i]) << "wait " << i;
    }
}

// A model of the loop: reports every `report_gap_ms`, a callback of 0.01 ms,
// a hold when the pace asks for one, then a wait that a report ends or the
// 1 ms period does. Over one simulated second: at most 2,000 callbacks at
// any rate, one per report at 1 kHz, and no fewer than those at a higher rate.
TEST(CycleWait, ThePaceHoldsTheCallbacksToTwoAPeriod) {
    struct rate_case {
        double report_gap_ms;
        int at_most;
        int at_least;
    };
    for (const rate_case& c : {rate_case{1.0, 1001, 999}, rate_case{0.5, 2001, 1000}, rate_case{0.125, 2001, 1000},
                               rate_case{0.01, 2001, 1000}}) {
        SCOPED_TRACE(c.report_gap_ms);
        callback_pace pace;
        double now = 0;
        int callbacks = 0;
        while (now < 1000) {
            ++callbacks;
            now += 0.01;
            const double begins = hold_until(pace, now, 1);
            const double next_report = (std::floor(begins / c.report_gap_ms) + 1) * c.report_gap_ms;
            // A report that came during the hold ends the wait at once.
            now = next_report - c.report_gap_ms > now ? begins : std::min(next_report, begins + 1.0);
        }
        EXPECT_LE(callbacks, c.at_most);
        EXPECT_GE(callbacks, c.at_least);
    }
}

}  // namespace
}  // namespace slidebridge::platform
