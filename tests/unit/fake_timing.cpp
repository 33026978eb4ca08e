// Native stand-ins for the platform's cycle timer and report wake (its
// threads are fake_threads.cpp's).
// A timer is a heap object, so a wait on a destroyed timer shows up under
// ASan.
#include "fake_timing.h"

#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace slidebridge::platform {

struct cycle_timer {
    int waits = 0;
    const std::atomic<std::uint32_t>* reports = nullptr;
};

}  // namespace slidebridge::platform

namespace slidebridge::fake_timing {

std::atomic<int> timers_created{0};
std::atomic<int> timers_destroyed{0};
std::atomic<int> cycles_waited{0};
std::atomic<unsigned> timer_period_ms{0};
std::atomic<int> foreign_timer_uses{0};
std::atomic<const std::atomic<std::uint32_t>*> timer_reports{nullptr};
std::atomic<wait_end> wait_mode{wait_end::period};
std::atomic<int> waits_ended_by_report{0};
std::atomic<int> wakes{0};
static std::atomic<platform::cycle_timer*> last_timer{nullptr};

// Call this only between timers: with last_timer cleared, a timer still in use would be counted as
// foreign at its next wait.
void reset() {
    timers_created = 0;
    timers_destroyed = 0;
    cycles_waited = 0;
    timer_period_ms = 0;
    foreign_timer_uses = 0;
    timer_reports = nullptr;
    wait_mode = wait_end::period;
    waits_ended_by_report = 0;
    wakes = 0;
    last_timer = nullptr;
}

}  // namespace slidebridge::fake_timing

namespace slidebridge::platform {

using namespace fake_timing;

cycle_timer* create_cycle_timer(unsigned period_ms, const std::atomic<std::uint32_t>* reports) {
    auto* timer = new cycle_timer;
    timer->reports = reports;
    timer_period_ms = period_ms;
    timer_reports = reports;
    last_timer = timer;
    ++timers_created;
    return timer;
}

void wait_one_cycle(cycle_timer* timer, std::uint32_t seen) {
    // A foreign pointer is only counted here. last_timer keeps its address after the delete, so a
    // late wait on that timer still takes the else branch and touches the freed memory.
    if (timer != last_timer.load())
        ++foreign_timer_uses;
    else
        ++timer->waits;
    ++cycles_waited;
    if (wait_mode == wait_end::period) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    // Returns at once if the count already differs from seen, so a report that came before the
    // wait is not missed. This mode needs a timer created with a report count.
    timer->reports->wait(seen);
    ++waits_ended_by_report;
}

void wake_report_waiter(std::atomic<std::uint32_t>* reports) {
    ++wakes;
    // The caller must change the count first: a waiter that still finds its seen value goes back
    // to blocking.
    reports->notify_all();
}

void destroy_cycle_timer(cycle_timer* timer) {
    if (timer != last_timer.load())
        ++foreign_timer_uses;
    ++timers_destroyed;
    delete timer;
}

void sleep_ms(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace slidebridge::platform
