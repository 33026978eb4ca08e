// Threads, sleeping, the slider thread's cycle pacer and the input thread's
// wake of it.
#include <windows.h>

#include <array>
#include <cmath>
#include <string>

#include "platform/platform.h"
#include "platform/win32/entry_point.h"
#include "platform/win32/system_error.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace slidebridge::platform {
namespace {

struct thread_start {
    thread_body body;
    void* argument;
};

DWORD WINAPI thread_entry(void* parameter) {
    thread_start start = *static_cast<thread_start*>(parameter);
    delete static_cast<thread_start*>(parameter);
    start.body(start.argument);
    return 0;
}

}  // namespace

std::expected<thread_handle, std::string> start_thread(thread_body body, void* argument) {
    auto* start = new thread_start{body, argument};
    HANDLE thread = CreateThread(nullptr, 0, thread_entry, start, 0, nullptr);
    if (thread == nullptr) {
        DWORD code = GetLastError();
        delete start;
        return std::unexpected(system_error_text(code));
    }
    return thread;
}

void detach_thread(thread_handle thread) { CloseHandle(thread); }

std::expected<void, std::string> join_thread(thread_handle thread) {
    if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0) {
        DWORD code = GetLastError();
        CloseHandle(thread);
        return std::unexpected(system_error_text(code));
    }
    CloseHandle(thread);
    return {};
}

std::uint32_t current_thread_id() { return GetCurrentThreadId(); }

void sleep_ms(unsigned milliseconds) { Sleep(milliseconds); }

std::uint64_t milliseconds_now() { return GetTickCount64(); }

// The slider cycle's wait (cycle_wait.h).
//
// Where the system has WaitOnAddress (Windows 8 and later, and Wine), the
// input thread raises the report count after each transfer that brought
// report bytes and wakes the slider thread, which waits on the count with the
// period as the timeout: a new report reaches the callback after one wake, a
// few hundredths of a millisecond under Wine, and without reports the
// callbacks follow at the timeout's cadence. Under Wine that wait stays in
// the process, as Sleep(1) does. Its timeouts are timed; where they last many
// periods (a timeout that ends on the system tick, 15.625 ms apart by
// default on Windows), the timer raises the system timer resolution to the
// period for as long as it lives; the timing is done again every
// cycle_wait_resample_every cycles until then, so a machine that only later
// gets slow is seen too. Expected, not measured: Windows is not at hand here.
//
// Without WaitOnAddress, the cycle is one wait after each callback. Under
// Wine, Sleep(1) stays in the process and lasts about 1.1 ms, while a
// high-resolution waitable timer costs two wineserver requests per cycle and
// lasts longer (scripts/bench shows both side by side). By Windows'
// documentation, Sleep(1) there ends on a system timer tick unless something
// raised the timer resolution; a high-resolution waitable timer (Windows 10
// 1803 and later) is expected to keep close to 1 ms without touching that
// resolution. Neither has been measured on Windows here. So the first few
// waits are timed plain sleeps (nothing is added before the first callback),
// and the plain sleep is kept wherever it is already close to the period;
// where it waits for the tick, the timer takes the high-resolution timer,
// and where there is none, it raises the timer resolution to the period for
// as long as the timer lives. A timer set or wait that fails falls back to
// the plain sleep.
struct cycle_timer {
    cycle_wait wait;
    DWORD period_ms;
    const std::atomic<std::uint32_t>* reports;  // report_wake: the count the input thread raises
    bool reports_flowing;                      // report_wake: the last cycle ended on a report
    callback_pace pace;                        // report_wake: when the last two waits began
    wait_sampling sampling;
    LARGE_INTEGER frequency;
    HANDLE timer;        // high_resolution_timer: the waitable timer
    LARGE_INTEGER due;   // high_resolution_timer: one period, relative, in 100 ns units
};

namespace {

using time_period_fn = UINT(WINAPI*)(UINT period);
using wait_on_address_fn = BOOL(WINAPI*)(volatile void* address, void* compare, SIZE_T size, DWORD milliseconds);
using wake_by_address_fn = void(WINAPI*)(void* address);

struct address_wait_api {
    wait_on_address_fn wait = nullptr;
    wake_by_address_fn wake = nullptr;
};

// Both entry points of a pair, or neither (both null).
template <typename First, typename Second>
void resolve_pair(HMODULE module, const char* first_name, First& first, const char* second_name, Second& second) {
    std::string missing;
    if (module != nullptr && resolve_entry_point(module, first_name, first, missing) &&
        resolve_entry_point(module, second_name, second, missing))
        return;
    first = nullptr;
    second = nullptr;
}

// WaitOnAddress and WakeByAddressSingle from kernelbase.dll, which every
// process has loaded, looked up once at run time so that the library does
// not import them and still loads on Windows 7.
const address_wait_api& address_wait() {
    static const address_wait_api api = [] {
        address_wait_api found;
        resolve_pair(GetModuleHandleW(L"kernelbase.dll"), "WaitOnAddress", found.wait, "WakeByAddressSingle", found.wake);
        return found;
    }();
    return api;
}

double ms_since(LARGE_INTEGER start, LARGE_INTEGER frequency) {
    LARGE_INTEGER end;
    QueryPerformanceCounter(&end);
    return static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double sleep_lasted_ms(DWORD milliseconds, LARGE_INTEGER frequency) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    Sleep(milliseconds);
    return ms_since(start, frequency);
}

struct time_period_api {
    time_period_fn begin = nullptr;
    time_period_fn end = nullptr;
};

// timeBeginPeriod and timeEndPeriod from winmm.dll, loaded on the first need
// only so that the library does not import it, and then pinned for the
// process's life: under Wine every unload of winmm.dll leaves a dozen handles
// of the modules it brought in behind, and the slider thread may start
// hundreds of times.
const time_period_api& time_period() {
    static const time_period_api api = [] {
        time_period_api found;
        HMODULE module = nullptr;
        if (LoadLibraryW(L"winmm.dll") == nullptr ||
            !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"winmm.dll", &module))
            module = nullptr;
        resolve_pair(module, "timeBeginPeriod", found.begin, "timeEndPeriod", found.end);
        return found;
    }();
    return api;
}

// Raises the system timer resolution to the period; false when it stays.
// A raise is undone by lower_timer_resolution.
bool raise_timer_resolution(UINT period_ms) {
    return time_period().begin != nullptr && time_period().begin(period_ms) == 0;
}

void lower_timer_resolution(UINT period_ms) { time_period().end(period_ms); }

// Without the address wait, with the samples in: takes the wait they call for.
void choose_wait(cycle_timer& cycle) {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    cycle.wait = choose_cycle_wait(cycle.sampling.lasted_ms, cycle.period_ms, timer != nullptr, false);
    if (cycle.wait == cycle_wait::high_resolution_timer) {
        cycle.timer = timer;
        cycle.due.QuadPart = -10000LL * cycle.period_ms;
    } else if (timer != nullptr) {
        CloseHandle(timer);
    }
    // Expected, not measured: Windows before 10 1803 is not at hand here.
    if (cycle.wait == cycle_wait::sleep_at_raised_resolution && !raise_timer_resolution(cycle.period_ms))
        cycle.wait = cycle_wait::sleep;
}

// With the report wake, a round of samples in: raises the resolution when
// the timeouts end on the tick. Raised, or not to be raised, the choice is
// final.
void choose_report_wait(cycle_timer& cycle) {
    if (choose_cycle_wait(cycle.sampling.lasted_ms, cycle.period_ms, false, true) == cycle_wait::report_wake) return;
    cycle.sampling.resampling = false;
    if (raise_timer_resolution(cycle.period_ms)) cycle.wait = cycle_wait::report_wake_at_raised_resolution;
}

// One wait on the report count until it differs from `seen` or the period
// has passed; true when a report came. A wait that returns for no reason
// counts as a period passed.
bool wait_for_report_once(cycle_timer& cycle, std::uint32_t seen) {
    const bool timed = sampling(cycle.sampling);
    LARGE_INTEGER start{};
    if (timed) QueryPerformanceCounter(&start);
    address_wait().wait(const_cast<std::atomic<std::uint32_t>*>(cycle.reports), &seen, sizeof seen, cycle.period_ms);
    if (cycle.reports->load(std::memory_order_acquire) != seen) return true;
    if (timed && note_sample(cycle.sampling, ms_since(start, cycle.frequency))) choose_report_wait(cycle);
    return false;
}

// A hold of hold_ms from `start` that no report ends: on a value of its own
// that nothing changes, so it has the report wait's timeout and resolution
// (whole milliseconds: a shorter rest still waits one).
void hold(cycle_timer& cycle, LARGE_INTEGER start, double hold_ms) {
    std::uint32_t unchanged = 0, compare = 0;
    for (double left = hold_ms; left > 0; left = hold_ms - ms_since(start, cycle.frequency))
        address_wait().wait(&unchanged, &compare, sizeof unchanged, static_cast<DWORD>(std::ceil(left)));
}

}  // namespace

cycle_timer* create_cycle_timer(unsigned period_ms, const std::atomic<std::uint32_t>* reports) {
    const bool wake = address_wait().wait != nullptr;
    auto* cycle = new cycle_timer{wake ? cycle_wait::report_wake : cycle_wait::sleep,
                                  period_ms, reports, false, {}, {}, {}, nullptr, {}};
    cycle->sampling.resampling = wake;
    QueryPerformanceFrequency(&cycle->frequency);
    return cycle;
}

void wait_one_cycle(cycle_timer* timer, std::uint32_t seen) {
    if (timer->wait == cycle_wait::report_wake || timer->wait == cycle_wait::report_wake_at_raised_resolution) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const double now_ms = static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(timer->frequency.QuadPart);
        const double hold_ms = hold_until(timer->pace, now_ms, timer->period_ms) - now_ms;
        if (hold_ms > 0) hold(*timer, now, hold_ms);
        wait_for_next_report(timer->reports_flowing, [&] { return wait_for_report_once(*timer, seen); });
        count_cycle(timer->sampling);
        return;
    }
    if (sampling(timer->sampling)) {
        if (note_sample(timer->sampling, sleep_lasted_ms(timer->period_ms, timer->frequency))) choose_wait(*timer);
        return;
    }
    if (timer->wait == cycle_wait::high_resolution_timer &&
        SetWaitableTimer(timer->timer, &timer->due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer->timer, INFINITE) == WAIT_OBJECT_0)
        return;
    Sleep(timer->period_ms);
}

void destroy_cycle_timer(cycle_timer* timer) {
    if (timer->timer != nullptr) CloseHandle(timer->timer);
    if (raises_timer_resolution(timer->wait)) lower_timer_resolution(timer->period_ms);
    delete timer;
}

cycle_wait cycle_timer_wait(const cycle_timer* timer) { return timer->wait; }

void wake_report_waiter(std::atomic<std::uint32_t>* reports) {
    if (wake_by_address_fn wake = address_wait().wake) wake(reports);
}

}  // namespace slidebridge::platform
