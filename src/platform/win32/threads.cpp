// Threads, sleeping and the slider thread's cycle pacer.
#include <windows.h>

#include <array>

#include "platform/platform.h"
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

// The slider cycle's wait, chosen over the thread's first cycles (cycle_wait.h).
//
// Under Wine, Sleep(1) stays in the process and lasts about 1.1 ms, while a
// high-resolution waitable timer costs two wineserver requests per cycle and
// lasts longer (scripts/bench shows both side by side). By Windows'
// documentation, Sleep(1) there ends on a system timer tick, 15.625 ms apart
// by default unless something raised the timer resolution; a high-resolution
// waitable timer (Windows 10 1803 and later) is expected to keep close to
// 1 ms without touching that resolution. Neither has been measured on Windows
// here. So the first few waits are timed plain sleeps (nothing is added
// before the first callback), and the plain sleep is kept wherever it is
// already close to the period; where it waits for the tick, the timer takes
// the high-resolution timer, and where there is none, it raises the timer
// resolution to the period for as long as the timer lives.
// A timer set or wait that fails falls back to the plain sleep.
struct cycle_timer {
    cycle_wait wait;     // the plain sleep until the samples are in
    DWORD period_ms;
    std::size_t sampled; // how many of the first waits have been timed
    std::array<double, cycle_wait_samples> lasted_ms;
    LARGE_INTEGER frequency;
    HANDLE timer;        // high_resolution_timer: the waitable timer
    LARGE_INTEGER due;   // high_resolution_timer: one period, relative, in 100 ns units
    HMODULE time_module; // sleep_at_raised_resolution: winmm.dll, for timeEndPeriod
};

namespace {

using time_period_fn = UINT(WINAPI*)(UINT period);

double sleep_lasted_ms(DWORD milliseconds, LARGE_INTEGER frequency) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    Sleep(milliseconds);
    QueryPerformanceCounter(&end);
    return static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Raises the system timer resolution to the period through winmm.dll, loaded
// only here so that the library does not import it. Returns the module, to be
// handed to lower_timer_resolution, or null when the resolution stays.
HMODULE raise_timer_resolution(UINT period_ms) {
    HMODULE module = LoadLibraryW(L"winmm.dll");
    if (module == nullptr) return nullptr;
    auto begin = reinterpret_cast<time_period_fn>(reinterpret_cast<void*>(GetProcAddress(module, "timeBeginPeriod")));
    if (begin == nullptr || begin(period_ms) != 0) {
        FreeLibrary(module);
        return nullptr;
    }
    return module;
}

void lower_timer_resolution(HMODULE module, UINT period_ms) {
    auto end = reinterpret_cast<time_period_fn>(reinterpret_cast<void*>(GetProcAddress(module, "timeEndPeriod")));
    if (end != nullptr) end(period_ms);
    FreeLibrary(module);
}

// With the samples in: takes the wait they call for.
void choose_wait(cycle_timer& cycle) {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    cycle.wait = choose_cycle_wait(cycle.lasted_ms, cycle.period_ms, timer != nullptr);
    if (cycle.wait == cycle_wait::high_resolution_timer) {
        cycle.timer = timer;
        cycle.due.QuadPart = -10000LL * cycle.period_ms;
    } else if (timer != nullptr) {
        CloseHandle(timer);
    }
    // Expected, not measured: Windows before 10 1803 is not at hand here.
    if (cycle.wait == cycle_wait::sleep_at_raised_resolution &&
        (cycle.time_module = raise_timer_resolution(cycle.period_ms)) == nullptr)
        cycle.wait = cycle_wait::sleep;
}

}  // namespace

cycle_timer* create_cycle_timer(unsigned period_ms) {
    auto* cycle = new cycle_timer{cycle_wait::sleep, period_ms, 0, {}, {}, nullptr, {}, nullptr};
    QueryPerformanceFrequency(&cycle->frequency);
    return cycle;
}

void wait_one_cycle(cycle_timer* timer) {
    if (timer->sampled < cycle_wait_samples) {
        timer->lasted_ms[timer->sampled++] = sleep_lasted_ms(timer->period_ms, timer->frequency);
        if (timer->sampled == cycle_wait_samples) choose_wait(*timer);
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
    if (timer->time_module != nullptr) lower_timer_resolution(timer->time_module, timer->period_ms);
    delete timer;
}

cycle_wait cycle_timer_wait(const cycle_timer* timer) { return timer->wait; }

}  // namespace slidebridge::platform
