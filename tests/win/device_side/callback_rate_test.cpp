// However fast the controller reports, the host's slider callback comes at
// most 2,000 times a second. Each scenario runs in a process of its own,
// with the simulated controller.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "device_harness.h"
#include "sim_records.h"

using namespace device_test;

namespace {

class CallbackRate : public variant_scenario {};

std::atomic<unsigned long long> calls{0};
void count_call(const std::uint8_t*) { ++calls; }

// At 8,000 reports a second a wake on every report would call back about
// 8,000 times a second. The cap holds every two waits to a millisecond at
// least, on the library's own clock: a machine that delays the slider
// thread only makes them fewer. So over any stretch the callbacks number at
// most two per elapsed millisecond, and a few more for the stretch's ends.
TEST_P(CallbackRate, ReportsAtEightKilohertzGiveAtMostTwoThousandCallbacksASecond) {
    RUN_IN_OWN_PROCESS();
    fresh_folder(L"rate");
    sim_set_variant(variant());
    ASSERT_EQ(sim_set_mode(SIM_MODE_PATTERN), 0);
    ASSERT_EQ(sim_set_report_rate(8000), 0);
    host::chuni_io io = load_device_side(variant());
    ASSERT_NE(io.module, nullptr);
    ASSERT_EQ(io.slider_init(), 0);
    io.slider_start(count_call);
    ASSERT_TRUE(wait_for([] { return calls >= 100; }));

    const long long start = qpc_now();
    const unsigned long long calls_before = calls;
    const unsigned long long reports_before = sim_reports_delivered();
    ASSERT_TRUE(wait_for([&] { return sim_reports_delivered() >= reports_before + 8000; }, 60000));
    const unsigned long long made = calls - calls_before;
    const double elapsed_ms = qpc_ms(qpc_now() - start);
    const unsigned long long reports = sim_reports_delivered() - reports_before;
    io.slider_stop();

    std::printf("measured: v%d %llu reports and %llu callbacks in %.0f ms (%.0f callbacks a second)\n", variant(),
                reports, made, elapsed_ms, made * 1000.0 / elapsed_ms);
    EXPECT_LE(static_cast<double>(made), 2.0 * elapsed_ms + 4.0);
    EXPECT_GT(made, 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, CallbackRate, every_variant(), variant_name);

}  // namespace
