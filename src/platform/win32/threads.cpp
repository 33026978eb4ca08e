// Threads, sleeping and the slider thread's 1 ms pacer.
#include <windows.h>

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

// By Windows' documentation, Sleep(1) ends on a system timer tick, and the
// ticks are 15.625 ms apart by default unless something raised the timer
// resolution; a high-resolution waitable timer (Windows 10 1803 and later)
// is expected to keep close to 1 ms without touching that resolution.
// Neither has been measured on Windows here: the benchmarks run under Wine.
// Where the timer cannot be created, the plain Sleep(1) is the fallback.
struct cycle_timer {
    HANDLE timer;
};

cycle_timer* create_cycle_timer() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer == nullptr) return nullptr;
    return new cycle_timer{timer};
}

void wait_one_cycle(cycle_timer* timer) {
    if (timer != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -10000;  // 1 ms, relative, in 100 ns units
        if (SetWaitableTimer(timer->timer, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer->timer, INFINITE) == WAIT_OBJECT_0)
            return;
    }
    Sleep(1);
}

void destroy_cycle_timer(cycle_timer* timer) {
    if (timer == nullptr) return;
    CloseHandle(timer->timer);
    delete timer;
}

}  // namespace slidebridge::platform
