// How the x86 DLL's slider thread waits between callbacks, seen through the
// DLL's own imports: the wake on each report (one callback per report, with
// a wait that no timeout ends; a silent controller paced by 1 ms timeouts),
// and the fallbacks no machine here takes by itself: no WaitOnAddress
// (Windows before 8), no high-resolution timer and waits that end on the
// system tick, where the timer resolution is raised while the thread runs
// and restored when it ends. Each scenario runs in a process of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device_harness.h"
#include "process_probe.h"
#include "sim_control.h"

using namespace device_test;

namespace {

// ---- What the DLL gets in place of the system's functions ------------------

// What each scenario makes of the system.
struct system_script {
    bool no_address_wait = false;           // GetProcAddress finds no WaitOnAddress, WakeByAddressSingle
    bool no_high_resolution_timer = false;  // CreateWaitableTimerExW fails
    bool waits_end_on_the_tick = false;     // until the resolution is raised, 1 ms lasts 16 ms
};
system_script script;

// Set while a scenario wants no report wait to end by its timeout.
std::atomic<bool> timeouts_hidden{false};
std::atomic<volatile void*> waited_on{nullptr};

// Lets timeouts end the report waits again, and ends a wait under way.
void show_timeouts() {
    timeouts_hidden = false;
    using wake_all_fn = void(WINAPI*)(void* address);
    auto wake_all = reinterpret_cast<wake_all_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "WakeByAddressAll")));
    if (volatile void* address = waited_on.load(); address != nullptr && wake_all != nullptr)
        wake_all(const_cast<void*>(address));
}

std::atomic<DWORD> slider_thread{0};
std::atomic<bool> resolution_raised{false};

struct noted_calls {
    std::mutex lock;
    std::vector<DWORD> slider_sleeps;        // Sleep's argument, slider thread only
    std::vector<DWORD> report_wait_timeouts; // WaitOnAddress's timeout
    int report_waits_ended_by_report = 0;
    int report_waits_timed_out = 0;
    int wakes = 0;
    int address_wait_lookups = 0;  // GetProcAddress asked for WaitOnAddress
    int timer_creations = 0;
    std::vector<UINT> begin_periods, end_periods;
};
noted_calls noted;

decltype(&Sleep) real_sleep = nullptr;
decltype(&GetProcAddress) real_get_proc_address = nullptr;
decltype(&CreateWaitableTimerExW) real_create_timer = nullptr;
using wait_on_address_fn = BOOL(WINAPI*)(volatile void* address, void* compare, SIZE_T size, DWORD milliseconds);
using wake_by_address_fn = void(WINAPI*)(void* address);
wait_on_address_fn real_wait_on_address = nullptr;
wake_by_address_fn real_wake_by_address = nullptr;

bool unchanged(volatile void* address, const void* compare, SIZE_T size) {
    return std::memcmp(const_cast<const void*>(address), compare, size) == 0;
}

void WINAPI noting_sleep(DWORD milliseconds) {
    if (GetCurrentThreadId() == slider_thread) {
        std::lock_guard hold(noted.lock);
        noted.slider_sleeps.push_back(milliseconds);
    }
    const bool on_the_tick = script.waits_end_on_the_tick && !resolution_raised && GetCurrentThreadId() == slider_thread;
    real_sleep(on_the_tick && milliseconds == 1 ? 16 : milliseconds);
}

BOOL WINAPI noting_wait_on_address(volatile void* address, void* compare, SIZE_T size, DWORD milliseconds) {
    {
        std::lock_guard hold(noted.lock);
        noted.report_wait_timeouts.push_back(milliseconds);
    }
    // Hidden timeouts: only a wake ends the wait, the DLL's own or the
    // scenario's when it lets timeouts end the waits again.
    waited_on = address;
    while (timeouts_hidden && unchanged(address, compare, size))
        real_wait_on_address(address, compare, size, INFINITE);
    if (unchanged(address, compare, size)) {
        const DWORD lasts = script.waits_end_on_the_tick && !resolution_raised && milliseconds == 1 ? 16 : milliseconds;
        real_wait_on_address(address, compare, size, lasts);
    }
    const bool report = !unchanged(address, compare, size);
    std::lock_guard hold(noted.lock);
    ++(report ? noted.report_waits_ended_by_report : noted.report_waits_timed_out);
    if (report) return TRUE;
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
}

void WINAPI noting_wake(void* address) {
    {
        std::lock_guard hold(noted.lock);
        ++noted.wakes;
    }
    real_wake_by_address(address);
}

UINT WINAPI noting_time_begin_period(UINT period) {
    std::lock_guard hold(noted.lock);
    noted.begin_periods.push_back(period);
    resolution_raised = true;
    return 0;
}

UINT WINAPI noting_time_end_period(UINT period) {
    std::lock_guard hold(noted.lock);
    noted.end_periods.push_back(period);
    resolution_raised = false;
    return 0;
}

FARPROC WINAPI noting_get_proc_address(HMODULE module, LPCSTR name) {
    const FARPROC found = real_get_proc_address(module, name);
    if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) == 0 || found == nullptr) return found;
    const std::string entry = name;
    if (entry == "WaitOnAddress") {
        std::lock_guard hold(noted.lock);
        ++noted.address_wait_lookups;
        real_wait_on_address = reinterpret_cast<wait_on_address_fn>(reinterpret_cast<void*>(found));
        if (!script.no_address_wait) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(noting_wait_on_address));
    } else if (entry == "WakeByAddressSingle") {
        real_wake_by_address = reinterpret_cast<wake_by_address_fn>(reinterpret_cast<void*>(found));
        if (!script.no_address_wait) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(noting_wake));
    } else if (entry == "timeBeginPeriod") {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(noting_time_begin_period));
    } else if (entry == "timeEndPeriod") {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(noting_time_end_period));
    } else {
        return found;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

HANDLE WINAPI noting_create_timer(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access) {
    {
        std::lock_guard hold(noted.lock);
        ++noted.timer_creations;
    }
    if (!script.no_high_resolution_timer) return real_create_timer(attributes, name, flags, access);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

template <typename Function>
void replace(HMODULE module, const char* name, Function replacement, Function& original) {
    original = reinterpret_cast<Function>(replace_import(module, name, reinterpret_cast<void*>(replacement)));
    ASSERT_NE(original, nullptr) << name;
}

// ---- The host ----------------------------------------------------------------

std::atomic<int> callbacks{0};
std::mutex cells_lock;
cells last_seen{};

void slider_callback(const std::uint8_t* pressures) {
    slider_thread = GetCurrentThreadId();
    {
        std::lock_guard hold(cells_lock);
        std::memcpy(last_seen.data(), pressures, last_seen.size());
    }
    ++callbacks;
}

cells seen_cells() {
    std::lock_guard hold(cells_lock);
    return last_seen;
}

}  // namespace

class SliderWait : public variant_scenario {
protected:
    // Loads the DLL with the script's system in place of the real one,
    // before anything of it has run, and opens the controller, which sends
    // reports at the given rate from the start (0: none).
    host::chuni_io start(const wchar_t* name, const system_script& system, unsigned report_rate) {
        fresh_folder(name);
        sim_set_variant(variant());
        EXPECT_EQ(sim_set_report_rate(report_rate), 0);
        script = system;
        host::chuni_io io = load_device_side(variant());
        if (io.module == nullptr) return io;
        replace(io.module, "GetProcAddress", noting_get_proc_address, real_get_proc_address);
        replace(io.module, "Sleep", noting_sleep, real_sleep);
        replace(io.module, "CreateWaitableTimerExW", noting_create_timer, real_create_timer);
        EXPECT_EQ(io.slider_init(), 0);
        return io;
    }

    // The slider's waits so far, under the lock.
    template <typename F>
    auto with_noted(F read) {
        std::lock_guard hold(noted.lock);
        return read(noted);
    }

    int report_waits() {
        return with_noted([](noted_calls& n) { return static_cast<int>(n.report_wait_timeouts.size()); });
    }

    void expect_fallback_cycle(const struct fallback_case& c);
};

// With no timeout ending a wait, every callback after the first is one that
// a report caused: each report gets exactly one callback, and it sees that
// report. The controller is silent but for the reads the test scripts.
TEST_P(SliderWait, EachReportWakesTheSliderForOneCallbackThatSeesIt) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"wake", {}, 0);
    ASSERT_NE(io.module, nullptr);
    timeouts_hidden = true;
    io.slider_start(slider_callback);

    constexpr int reports = 8;
    for (int k = 1; k <= reports; ++k) {
        SCOPED_TRACE("report " + std::to_string(k));
        // Parked in its wait after the callback of the last report.
        ASSERT_TRUE(wait_for([&] { return report_waits() == k; }));
        ASSERT_EQ(callbacks, k) << "a callback without a new report";
        // The reports come no faster than the 1 kHz stream: a wait that
        // begins less than a period after the one two cycles before holds
        // first, and a report would wait for its hold.
        Sleep(2);
        std::vector<std::uint8_t> report(report_length());
        variant_reports::set_item(layout(), report.data(), static_cast<std::size_t>(k), 0xFF);
        cells expected{};
        expected[static_cast<std::size_t>(30 - k + 2 * (k % 2))] = variant_reports::cell_value(layout(), 0xFF);
        ASSERT_EQ(sim_set_report(report.data(), static_cast<int>(report.size())), 0);
        ASSERT_EQ(sim_queue_read_result(0, static_cast<int>(report.size())), 0);
        ASSERT_TRUE(wait_for([&] { return callbacks == k + 1; }));
        EXPECT_EQ(seen_cells(), expected);
    }
    ASSERT_TRUE(wait_for([&] { return report_waits() == reports + 1; }));
    EXPECT_EQ(callbacks, reports + 1);
    show_timeouts();
    io.slider_stop();

    with_noted([&](noted_calls& n) {
        EXPECT_EQ(n.report_waits_ended_by_report, reports);
        EXPECT_EQ(n.wakes, reports) << "one wake per read that brought bytes, none for the timeouts";
        EXPECT_EQ(n.slider_sleeps, std::vector<DWORD>{});
        EXPECT_EQ(n.timer_creations, 0);
        return 0;
    });
}

// A silent controller: every read times out and brings nothing, so nothing
// wakes the slider; each callback is followed by one wait that its 1 ms
// timeout ends, the cadence of the 1 ms sleep.
TEST_P(SliderWait, ASilentControllerKeepsOneTimedOutWaitPerCallback) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"silent", {}, 0);
    ASSERT_NE(io.module, nullptr);
    io.slider_start(slider_callback);
    const long long started = qpc_now();
    ASSERT_TRUE(wait_for([] { return callbacks >= 200; }));
    io.slider_stop();
    const double elapsed_ms = qpc_ms(qpc_now() - started);

    const int made = callbacks;
    std::printf("measured: v%d silent controller: %d callbacks in %.0f ms (%.0f/s)\n", variant(), made, elapsed_ms,
                1000.0 * made / elapsed_ms);
    with_noted([&](noted_calls& n) {
        EXPECT_EQ(n.report_wait_timeouts, std::vector<DWORD>(static_cast<std::size_t>(made), 1));
        EXPECT_EQ(n.report_waits_timed_out, made);
        EXPECT_EQ(n.wakes, 0);
        // A busy machine may make the timeouts long enough to raise the
        // resolution; whatever was raised is restored.
        EXPECT_EQ(n.end_periods, n.begin_periods);
        return 0;
    });
}

// The fallbacks, each a system this machine is not: the cycle still runs,
// one wait of the period per callback, with the timer resolution raised to
// 1 ms once the timed waits have shown that they end on the tick, and
// restored once the thread has ended.
struct fallback_case {
    const wchar_t* folder;
    system_script system;
    bool sleeps;  // the cycle's waits are Sleep(1); else report waits
};

void SliderWait::expect_fallback_cycle(const fallback_case& c) {
    // Reports flow for the sleeps, which no report ends; the report waits
    // need a silent controller to time their timeouts.
    host::chuni_io io = start(c.folder, c.system, c.sleeps ? 1000 : 0);
    ASSERT_NE(io.module, nullptr);
    io.slider_start(slider_callback);
    ASSERT_TRUE(wait_for([&] { return with_noted([](noted_calls& n) { return !n.begin_periods.empty(); }); }));
    const int at_raise = callbacks;
    ASSERT_TRUE(wait_for([&] { return callbacks >= at_raise + 50; })) << "the cycle stopped after the raise";
    EXPECT_EQ(with_noted([](noted_calls& n) { return n.end_periods; }), std::vector<UINT>{})
        << "restored while the thread runs";
    io.slider_stop();

    const auto made = static_cast<std::size_t>(callbacks.load());
    with_noted([&](noted_calls& n) {
        EXPECT_EQ(n.begin_periods, std::vector<UINT>{1});
        EXPECT_EQ(n.end_periods, std::vector<UINT>{1});
        EXPECT_GE(n.address_wait_lookups, 1);
        if (c.sleeps) {
            EXPECT_EQ(n.slider_sleeps, std::vector<DWORD>(made, 1)) << "one Sleep(1) per callback";
            EXPECT_EQ(n.report_wait_timeouts, std::vector<DWORD>{});
            EXPECT_EQ(n.timer_creations, 1) << "the high-resolution timer asked for once, not made";
        } else {
            EXPECT_EQ(n.report_wait_timeouts, std::vector<DWORD>(made, 1)) << "one report wait per callback";
            EXPECT_EQ(n.slider_sleeps, std::vector<DWORD>{});
            EXPECT_EQ(n.timer_creations, 0);
        }
        return 0;
    });
}

// Windows before 8 at its default tick, and without a high-resolution timer:
// today's cycle, the plain sleep at a raised resolution.
TEST_P(SliderWait, WithoutTheAddressWaitTheSleepRunsAtARaisedResolution) {
    RUN_IN_OWN_PROCESS();
    expect_fallback_cycle({L"no-address-wait", {true, true, true}, true});
}

// Windows 8 and later at the default tick: the report wait's timeouts at a
// raised resolution; the waitable timer is never asked for.
TEST_P(SliderWait, TimeoutsOnTheTickRunAtARaisedResolution) {
    RUN_IN_OWN_PROCESS();
    expect_fallback_cycle({L"timeouts-on-the-tick", {false, false, true}, false});
}

// The host may start and stop the slider hundreds of times; each thread
// that raises the resolution again costs no handle. (Unloading winmm.dll
// after each raise left a dozen behind under Wine.)
TEST_P(SliderWait, RaisingTheResolutionOnEveryStartKeepsTheHandles) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"raised-again", {false, false, true}, 0);
    ASSERT_NE(io.module, nullptr);
    const auto raises = [this] { return with_noted([](noted_calls& n) { return n.begin_periods.size(); }); };
    const auto raise_once = [&](std::size_t raised_before) {
        io.slider_start(slider_callback);
        const bool raised = wait_for([&] { return raises() > raised_before; });
        io.slider_stop();
        return raised;
    };
    ASSERT_TRUE(raise_once(0));
    const int handles_after_first = test_support::handle_count();
    for (std::size_t k = 1; k < 6; ++k) ASSERT_TRUE(raise_once(k)) << "start " << k + 1;

    with_noted([](noted_calls& n) {
        EXPECT_EQ(n.begin_periods, std::vector<UINT>(6, 1));
        EXPECT_EQ(n.end_periods, std::vector<UINT>(6, 1));
        return 0;
    });
    // As in the start and stop race: contended runtime locks keep a wait
    // object each.
    EXPECT_LE(test_support::handle_count(), handles_after_first + 4);
}

INSTANTIATE_TEST_SUITE_P(Variants, SliderWait, every_variant(), variant_name);
