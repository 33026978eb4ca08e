// The floors of the latency benchmark.
#include "floors.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "bench_clock.h"
#include "cpu_readings.h"
#include "deliveries.h"
#include "platform/platform.h"
#include "sim_loading.h"

namespace latency_bench {

// Measures how long each kind of wait takes when nothing else is in its loop. run_floor_set goes
// through the kinds; for each, run_floors starts a thread that waits on a shared event, fills in
// its thread_ref and then sets the event. floor_thread takes the CPU readings around floor_turns,
// which returns one time in ms per turn, and boils them down to loop_figures. The starting thread
// meanwhile collects the sim's deliveries until every loop reports done, then joins the threads
// and copies the figures out.
std::vector<slidebridge::platform::cycle_wait> library_wait_choices;

namespace {

enum class floor_kind {
    sleep_1,
    high_resolution_timer,
    library_wait,
    absolute_delay,
    event_wake,
    address_wake,
    sim_reads
};

// One loop's orders and results. The starting thread writes everything but the results before it
// sets `go`; after that the floor's thread owns `figures` until it stores `done`.
struct floor_run {
    floor_kind kind = floor_kind::sleep_1;
    std::size_t turns = 0;
    thread_ref thread;
    HANDLE go = nullptr;  // set once `thread` is filled in
    std::atomic<bool> done{false};
    loop_figures figures;
};

using nt_delay_execution_fn = LONG(NTAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);
using nt_query_system_time_fn = LONG(NTAPI*)(LARGE_INTEGER* time);
using wait_on_address_fn = BOOL(WINAPI*)(volatile void* address, void* compare, SIZE_T size, DWORD milliseconds);
using wake_by_address_fn = void(WINAPI*)(void* address);

// GetModuleHandleW finds a module that is already loaded and loads none. A missing module or a
// missing entry both give nullptr, which the callers check before the first call.
template <typename F>
F system_entry(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    return handle == nullptr ? nullptr : reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

// One thread wakes another once per turn, a little over 1 ms apart, and the
// woken thread takes the time from the wake call to its own return.
struct wake_pair {
    bool by_address = false;
    std::size_t turns = 0;
    HANDLE event = nullptr;
    // Must go up by exactly one per wake, since wake_turns compares it with its own turn number.
    volatile LONG word = 0;  // WaitOnAddress: the number of wakes so far
    std::atomic<long long> woken_at{0};
    std::atomic<std::size_t> acknowledged{0};
    wake_by_address_fn wake_by_address = nullptr;
};

// Drives the other side of a wake_pair. It must make exactly `turns` wakes, because the woken
// thread waits for that many without a time limit.
DWORD WINAPI waking_thread(void* parameter) {
    auto& pair = *static_cast<wake_pair*>(parameter);
    for (std::size_t turn = 0; turn < pair.turns; ++turn) {
        // Sleeping at least once gives the woken thread time to be back in its wait. Checking
        // `acknowledged` keeps woken_at from being overwritten before the last turn has read it,
        // and an auto-reset event from being set twice for one wait.
        do {
            Sleep(1);
        } while (pair.acknowledged.load() < turn);
        // Stored before the wake, so the woken thread cannot read the time of the turn before.
        pair.woken_at.store(qpc_now());
        if (pair.by_address) {
            InterlockedIncrement(&pair.word);
            pair.wake_by_address(const_cast<LONG*>(&pair.word));
        } else {
            SetEvent(pair.event);
        }
    }
    return 0;
}

// Times `turns` calls of `wait`, in ms each, into `out`.
template <typename W>
void timed(std::size_t turns, std::vector<double>& out, W&& wait) {
    // Each turn starts at the clock reading that ended the one before, so the turns add up to the
    // whole loop with no gap, the push_back included.
    long long last = qpc_now();
    for (std::size_t i = 0; i < turns; ++i) {
        wait();
        const long long now = qpc_now();
        out.push_back(to_ms(now - last));
        last = now;
    }
}

// The library's wait before it chose between waits, and its wait still
// where the plain sleep waits for the system tick.
void high_resolution_timer_turns(floor_run& run, std::vector<double>& turns) {
    HANDLE timer =
        CreateWaitableTimerExW(nullptr, nullptr, 0x00000002 /* CREATE_WAITABLE_TIMER_HIGH_RESOLUTION */, TIMER_ALL_ACCESS);
    if (timer == nullptr) {
        run.figures.note = "no high-resolution timer here";
        return;
    }
    LARGE_INTEGER due;
    due.QuadPart = -10'000;  // 1 ms, relative, in 100 ns units
    timed(run.turns, turns, [&] {
        // Armed anew each turn, relative to now, so a late wake pushes back all the turns after
        // it, unlike the absolute deadlines of absolute_delay_turns.
        SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
        WaitForSingleObject(timer, INFINITE);
    });
    CloseHandle(timer);
}

void library_wait_turns(floor_run& run, std::vector<double>& turns) {
    // A report count that never changes: every wait runs its period.
    static const std::atomic<std::uint32_t> no_reports{0};
    slidebridge::platform::cycle_timer* timer = slidebridge::platform::create_cycle_timer(1, &no_reports);
    timed(run.turns, turns, [&] { slidebridge::platform::wait_one_cycle(timer, 0); });
    const slidebridge::platform::cycle_wait chosen = slidebridge::platform::cycle_timer_wait(timer);
    // Written from the floor's thread without a lock. That holds because run_floor_set never runs
    // two library_wait loops at once and run_floors joins the thread before it returns.
    library_wait_choices.push_back(chosen);
    run.figures.note = std::string("it chose: ") + slidebridge::platform::cycle_wait_name(chosen);
    slidebridge::platform::destroy_cycle_timer(timer);
}

void absolute_delay_turns(floor_run& run, std::vector<double>& turns) {
    const auto delay = system_entry<nt_delay_execution_fn>(L"ntdll.dll", "NtDelayExecution");
    const auto system_time = system_entry<nt_query_system_time_fn>(L"ntdll.dll", "NtQuerySystemTime");
    if (delay == nullptr || system_time == nullptr) {
        run.figures.note = "no NtDelayExecution here";
        return;
    }
    // The clock is read once, and each deadline is 1 ms after the last deadline, not after the
    // last wake. A wake 0.3 ms late is thus followed by a turn of about 0.7 ms, and the mean stays
    // near 1 ms.
    LARGE_INTEGER due;
    system_time(&due);
    timed(run.turns, turns, [&] {
        due.QuadPart += 10'000;  // 1 ms later, absolute, in 100 ns units
        delay(FALSE, &due);
    });
}

// The woken side of a wake pair: each turn, the time from the wake call to
// this thread's return.
void wake_turns(floor_run& run, std::vector<double>& turns) {
    wake_pair pair;
    pair.by_address = run.kind == floor_kind::address_wake;
    pair.turns = run.turns;
    const auto wait_on_address = system_entry<wait_on_address_fn>(L"kernelbase.dll", "WaitOnAddress");
    pair.wake_by_address = system_entry<wake_by_address_fn>(L"kernelbase.dll", "WakeByAddressSingle");
    if (pair.by_address && (wait_on_address == nullptr || pair.wake_by_address == nullptr)) {
        run.figures.note = "no WaitOnAddress here";
        return;
    }
    if (!pair.by_address && (pair.event = CreateEventW(nullptr, FALSE, FALSE, nullptr)) == nullptr) {
        run.figures.note = "cannot create an event";
        return;
    }
    HANDLE waker = CreateThread(nullptr, 0, waking_thread, &pair, 0, nullptr);
    if (waker == nullptr) {
        run.figures.note = "cannot start the waking thread";
    } else {
        for (std::size_t turn = 0; turn < run.turns; ++turn) {
            if (pair.by_address) {
                // Before wake number turn + 1 the word equals `turn`. The loop goes back to
                // waiting when WaitOnAddress returns without a change, and does not wait at all
                // when the wake came first.
                LONG seen = static_cast<LONG>(turn);
                while (pair.word == seen) wait_on_address(&pair.word, &seen, sizeof seen, INFINITE);
            } else {
                WaitForSingleObject(pair.event, INFINITE);
            }
            turns.push_back(to_ms(qpc_now() - pair.woken_at.load()));
            // Lets the waking thread go on, so woken_at must have been read by now.
            pair.acknowledged.store(turn + 1);
        }
        // `pair` lives on this stack and the waking thread uses it and its event, so that thread
        // must end before either goes.
        WaitForSingleObject(waker, INFINITE);
        CloseHandle(waker);
    }
    if (pair.event) CloseHandle(pair.event);
}

void sim_read_turns(floor_run& run, std::vector<double>& turns) {
    libusb_context* context = nullptr;
    libusb_device_handle* handle = nullptr;
    // The steps run in order and stop at the first failure, so `handle` is set below only if the
    // open worked and the claim failed.
    if (sim.usb.init(&context) != 0 || (handle = sim.usb.open_device_with_vid_pid(context, 0x1CCF, 0x2333)) == nullptr ||
        sim.usb.claim_interface(handle, 0) != 0) {
        run.figures.note = "could not open the simulated controller";
        if (handle) sim.usb.close(handle);
        return;
    }
    unsigned char buffer[64];
    // A read that runs into its 20 ms timeout still counts as one turn and shows up in the maximum
    // and in the turns over 2 ms.
    timed(run.turns, turns, [&] {
        int transferred = 0;
        sim.usb.interrupt_transfer(handle, 0x84, buffer, sizeof buffer, &transferred, 20);
    });
    sim.usb.release_interface(handle, 0);
    sim.usb.close(handle);
}

// The turns of one floor loop, in ms; an empty result with a note when the
// loop cannot run here.
std::vector<double> floor_turns(floor_run& run) {
    std::vector<double> turns;
    // Reserved up front, so that no timed turn pays for growing the vector.
    turns.reserve(run.turns);
    switch (run.kind) {
    case floor_kind::sleep_1: timed(run.turns, turns, [] { Sleep(1); }); break;
    case floor_kind::high_resolution_timer: high_resolution_timer_turns(run, turns); break;
    case floor_kind::library_wait: library_wait_turns(run, turns); break;
    case floor_kind::absolute_delay: absolute_delay_turns(run, turns); break;
    case floor_kind::event_wake:
    case floor_kind::address_wake: wake_turns(run, turns); break;
    case floor_kind::sim_reads: sim_read_turns(run, turns); break;
    }
    return turns;
}

DWORD WINAPI floor_thread(void* parameter) {
    auto& run = *static_cast<floor_run*>(parameter);
    // run.thread is filled in only after CreateThread has returned, so nothing here may read it
    // before `go` is set.
    WaitForSingleObject(run.go, INFINITE);
    const long long start = qpc_now();
    const long long cpu_start = thread_cpu_ns(run.thread);
    const long long server_start = server_cpu_ns();
    const std::vector<double> turns = floor_turns(run);
    const long long server_end = server_cpu_ns();
    const long long cpu_end = thread_cpu_ns(run.thread);
    const long long end = qpc_now();
    // No turns means the loop could not run; its note says why, and print_floor shows that in
    // place of figures.
    run.figures.ran = !turns.empty();
    run.figures.ms = spread_of(turns);
    run.figures.over_2ms = count_above(turns, 2.0);
    run.figures.cpu_percent = core_percent(cpu_start, cpu_end, end - start);
    run.figures.server_percent = core_percent(server_start, server_end, end - start);
    // Comes last: the starting thread takes `done` as the sign that the loop is over.
    run.done.store(true);
    return 0;
}

// Runs floor loops side by side, each on a thread of its own, while this
// thread collects delivery times, as it does while the library runs.
std::vector<loop_figures> run_floors(const std::vector<floor_kind>& kinds, std::size_t turns) {
    // Sized once and never grown, because the threads hold pointers to its elements.
    std::vector<floor_run> runs(kinds.size());
    std::vector<HANDLE> threads;
    // Manual reset, so that one SetEvent releases all the threads and they start together.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        floor_run& run = runs[i];
        run.kind = kinds[i];
        run.turns = turns;
        run.go = go;
        // Threads are made one at a time with the tasks listed before and after each. The new
        // thread is held at `go` and cannot have ended, so the one task added is its own.
        const std::vector<int> tasks_before = linux_tasks();
        DWORD id = 0;
        HANDLE thread = go ? CreateThread(nullptr, 0, floor_thread, &run, 0, &id) : nullptr;
        if (thread == nullptr) {
            run.figures.note = "cannot start a thread";
            // Marked done although it never ran, or the wait for all_done below would not end.
            run.done.store(true);
            continue;
        }
        threads.push_back(thread);
        run.thread = {id, linux_pid ? one_new_task(tasks_before, linux_tasks()) : 0};
        if (linux_pid != 0 && run.thread.task == 0)
            run.figures.note = "its Linux task not found: CPU from GetThreadTimes";
    }
    if (go) SetEvent(go);
    auto all_done = [&] {
        return std::all_of(runs.begin(), runs.end(), [](const floor_run& run) { return run.done.load(); });
    };
    while (!all_done()) {
        Sleep(100);
        collect_deliveries();
    }
    for (HANDLE thread : threads) {
        // A thread stores `done` shortly before it returns, so it is joined before `runs` and the
        // event go away.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    if (go) CloseHandle(go);
    std::vector<loop_figures> figures;
    for (const floor_run& run : runs) figures.push_back(run.figures);
    return figures;
}

loop_figures run_floor(floor_kind kind, std::size_t turns) { return run_floors({kind}, turns)[0]; }

}  // namespace

floor_set run_floor_set(std::size_t turns) {
    floor_set set;
    set.sleep_1 = run_floor(floor_kind::sleep_1, turns);
    set.high_resolution_timer = run_floor(floor_kind::high_resolution_timer, turns);
    set.library_wait = run_floor(floor_kind::library_wait, turns);
    set.absolute_delay = run_floor(floor_kind::absolute_delay, turns);
    set.event_wake = run_floor(floor_kind::event_wake, turns);
    set.address_wake = run_floor(floor_kind::address_wake, turns);
    set.sim_reads = run_floor(floor_kind::sim_reads, turns);
    set.side_by_side = run_floors({floor_kind::sleep_1, floor_kind::sim_reads, floor_kind::sleep_1}, turns);
    return set;
}

}  // namespace latency_bench
