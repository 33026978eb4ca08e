// The x86 DLLs' slider stop and start called from the host's callback and
// from several threads at once against the simulated controller: which
// thread runs on, with which callback, and that every handle is closed.
// Each scenario runs in a process of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device_lifecycle_support.h"

using namespace device_test;

namespace {

// ---- A host that stops from its own callback -----------------------------

std::atomic<void (*)()> callback_stop{nullptr};
std::atomic<int> stopper_calls{0};
std::atomic<bool> stopper_returned{false};
std::atomic<DWORD> linger_ms{0};

// Stops the slider on its third call, then lingers before it returns.
void stopping_callback(const std::uint8_t*) {
    if (++stopper_calls != 3) return;
    callback_stop.load()();
    stopper_returned = true;
    Sleep(linger_ms);
}

}  // namespace

TEST_P(DeviceLifecycle, StopFromTheCallbackReturnsAndTheNextStartRunsOneThread) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"stop-in-callback");
    ASSERT_NE(io.module, nullptr);
    ASSERT_EQ(io.slider_init(), 0);
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 10; }));
    const std::vector<DWORD> threads_before = thread_ids();
    callback_stop = io.slider_stop;

    // The stop returns at once, and no callback follows the one that
    // called it; the thread ends.
    io.slider_start(stopping_callback);
    ASSERT_TRUE(wait_for([] { return stopper_returned.load(); })) << "stop waits for its own thread";
    EXPECT_TRUE(wait_for([&] { return threads_since(threads_before).empty(); })) << new_threads(threads_before);
    Sleep(30);
    EXPECT_EQ(stopper_calls.load(), 3);

    // A later start runs one new thread with its callback; a stop ends it.
    io.slider_start(recorder<0>);
    EXPECT_TRUE(wait_for([] { return callback_count(0) >= 20; }));
    EXPECT_EQ(threads_since(threads_before).size(), 1u) << new_threads(threads_before);
    io.slider_stop();
    EXPECT_TRUE(threads_since(threads_before).empty()) << new_threads(threads_before);

    // A start while the stopped thread is still in its last callback waits
    // for that thread, then runs exactly one.
    stopper_calls = 0;
    stopper_returned = false;
    linger_ms = 200;
    io.slider_start(stopping_callback);
    ASSERT_TRUE(wait_for([] { return stopper_returned.load(); }));
    io.slider_start(recorder<1>);
    EXPECT_EQ(threads_since(threads_before).size(), 1u) << new_threads(threads_before);
    EXPECT_TRUE(wait_for([] { return callback_count(1) >= 20; }));
    EXPECT_EQ(threads_since(threads_before).size(), 1u) << new_threads(threads_before);
    EXPECT_EQ(stopper_calls.load(), 3);
    io.slider_stop();
    const std::uint64_t after_stop = callback_count(1);
    Sleep(30);
    EXPECT_EQ(callback_count(1), after_stop);
    EXPECT_TRUE(threads_since(threads_before).empty()) << new_threads(threads_before);
    EXPECT_EQ(log_records(), std::vector<std::string>{});
}

namespace {

// ---- A host that restarts from its own callback ----------------------------

std::atomic<void (*)(void (*)(const std::uint8_t*))> callback_start{nullptr};
std::atomic<int> restarter_calls{0};
std::atomic<DWORD> restarter_thread{0};

// On its third call stops the slider and starts it again with recorder<1>.
void restarting_callback(const std::uint8_t*) {
    restarter_thread = GetCurrentThreadId();
    if (++restarter_calls != 3) return;
    callback_stop.load()();
    callback_start.load()(recorder<1>);
}

}  // namespace

TEST_P(DeviceLifecycle, StopThenStartFromTheCallbackGoesOnInTheSameThreadWithTheNewCallback) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"restart-in-callback");
    ASSERT_NE(io.module, nullptr);
    ASSERT_EQ(io.slider_init(), 0);
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 10; }));
    const std::vector<DWORD> threads_before = thread_ids();
    callback_stop = io.slider_stop;
    callback_start = io.slider_start;

    io.slider_start(restarting_callback);
    ASSERT_TRUE(wait_for([] { return callback_count(1) >= 20; })) << "the slider ended with the restart";
    EXPECT_EQ(restarter_calls.load(), 3);
    EXPECT_EQ(threads_since(threads_before), std::vector<DWORD>{restarter_thread.load()})
        << new_threads(threads_before);

    // The slider runs: a start from the host changes nothing; its stop ends it.
    io.slider_start(recorder<2>);
    io.slider_stop();
    EXPECT_TRUE(threads_since(threads_before).empty()) << new_threads(threads_before);
    const std::uint64_t after_stop = callback_count(1);
    EXPECT_EQ(callback_count(2), 0u);
    EXPECT_EQ(restarter_calls.load(), 3);

    // And the slot is free for the next start.
    io.slider_start(recorder<2>);
    EXPECT_TRUE(wait_for([] { return callback_count(2) >= 20; }));
    io.slider_stop();
    EXPECT_EQ(callback_count(1), after_stop);
    EXPECT_TRUE(threads_since(threads_before).empty()) << new_threads(threads_before);
    EXPECT_EQ(log_records(), std::vector<std::string>{});
}

namespace {

// ---- A host that starts and stops from several threads --------------------

// What the DLL does with the threads it creates and the handles it closes.
struct thread_ledger {
    std::mutex lock;
    std::set<HANDLE> open;    // thread handles created and not closed yet
    std::set<HANDLE> closed;  // thread handles closed and not handed out again
    int created = 0;
    int closed_once = 0;
    int closed_again = 0;
    int failed_closes = 0;
    int runtime_objects = 0;  // events and semaphores
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
};
thread_ledger ledger;

decltype(&CreateThread) real_create_thread = nullptr;
decltype(&CloseHandle) real_close_handle = nullptr;

struct counted_start {
    LPTHREAD_START_ROUTINE body;
    void* argument;
};

DWORD WINAPI counted_thread(void* parameter) {
    counted_start start = *static_cast<counted_start*>(parameter);
    delete static_cast<counted_start*>(parameter);
    int now = ++ledger.running;
    for (int most = ledger.most_running; now > most && !ledger.most_running.compare_exchange_weak(most, now);) {
    }
    DWORD result = start.body(start.argument);
    --ledger.running;
    return result;
}

HANDLE WINAPI counting_create_thread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack, LPTHREAD_START_ROUTINE body,
                                     LPVOID argument, DWORD flags, LPDWORD id) {
    auto* start = new counted_start{body, argument};
    std::lock_guard hold(ledger.lock);
    HANDLE thread = real_create_thread(attributes, stack, counted_thread, start, flags, id);
    if (thread == nullptr) {
        delete start;
        return nullptr;
    }
    ++ledger.created;
    ledger.open.insert(thread);
    ledger.closed.erase(thread);
    return thread;
}

// Other handles that the DLL makes may get the value of a closed thread
// handle: the slider thread's cycle timer, and the threads' own handles and
// the events and semaphores of the C++ runtime's threading.
decltype(&CreateWaitableTimerExW) real_create_timer = nullptr;
decltype(&DuplicateHandle) real_duplicate_handle = nullptr;
decltype(&CreateEventA) real_create_event = nullptr;
decltype(&CreateSemaphoreA) real_create_semaphore = nullptr;

HANDLE noted(HANDLE handle) {
    ledger.closed.erase(handle);
    return handle;
}

HANDLE WINAPI noting_create_timer(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access) {
    std::lock_guard hold(ledger.lock);
    return noted(real_create_timer(attributes, name, flags, access));
}

BOOL WINAPI noting_duplicate_handle(HANDLE from_process, HANDLE from, HANDLE to_process, LPHANDLE to, DWORD access,
                                    BOOL inherit, DWORD options) {
    std::lock_guard hold(ledger.lock);
    BOOL done = real_duplicate_handle(from_process, from, to_process, to, access, inherit, options);
    if (done && to != nullptr) noted(*to);
    return done;
}

HANDLE WINAPI noting_create_event(LPSECURITY_ATTRIBUTES attributes, BOOL manual, BOOL initial, LPCSTR name) {
    std::lock_guard hold(ledger.lock);
    ++ledger.runtime_objects;
    return noted(real_create_event(attributes, manual, initial, name));
}

HANDLE WINAPI noting_create_semaphore(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG most, LPCSTR name) {
    std::lock_guard hold(ledger.lock);
    ++ledger.runtime_objects;
    return noted(real_create_semaphore(attributes, initial, most, name));
}

template <typename Function>
void note_import(HMODULE module, const char* name, Function replacement, Function& original) {
    original = reinterpret_cast<Function>(replace_import(module, name, reinterpret_cast<void*>(replacement)));
    EXPECT_NE(original, nullptr) << name;
}

BOOL WINAPI counting_close_handle(HANDLE handle) {
    std::lock_guard hold(ledger.lock);
    if (ledger.open.erase(handle)) {
        ++ledger.closed_once;
        ledger.closed.insert(handle);
    } else if (ledger.closed.count(handle)) {
        ++ledger.closed_again;
    }
    BOOL closed = real_close_handle(handle);
    if (!closed) ++ledger.failed_closes;
    return closed;
}

}  // namespace

TEST_P(DeviceLifecycle, StartAndStopFromSeveralThreadsKeepOneThreadAndEveryHandle) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"start-stop-race");
    ASSERT_NE(io.module, nullptr);
    ASSERT_EQ(io.slider_init(), 0);
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 10; }));
    // On a busy machine a slider thread may raise the timer resolution,
    // which loads winmm.dll, once per process: its modules' handles are
    // counted before, not as a start's.
    ASSERT_NE(LoadLibraryW(L"winmm.dll"), nullptr);
    const std::vector<DWORD> threads_before = thread_ids();
    const int handles_before = test_support::handle_count();

    note_import(io.module, "CreateThread", counting_create_thread, real_create_thread);
    note_import(io.module, "CloseHandle", counting_close_handle, real_close_handle);
    note_import(io.module, "CreateWaitableTimerExW", noting_create_timer, real_create_timer);
    note_import(io.module, "DuplicateHandle", noting_duplicate_handle, real_duplicate_handle);
    note_import(io.module, "CreateEventA", noting_create_event, real_create_event);
    note_import(io.module, "CreateSemaphoreA", noting_create_semaphore, real_create_semaphore);
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(real_close_handle, nullptr);

    // Four host threads start and stop for 3 s, and on a busy machine until
    // they have started 200 slider threads, each ending with a stop.
    std::atomic<bool> done{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t)
        hosts.emplace_back([&, t] {
            for (unsigned k = 0; !done; ++k) {
                io.slider_start(recorder<0>);
                if ((k + t) % 4 == 0) Sleep(5);
                io.slider_stop();
            }
        });
    Sleep(3000);
    const auto started = [] {
        std::lock_guard hold(ledger.lock);
        return ledger.created;
    };
    wait_for([&] { return started() >= 200; }, 60000);
    done = true;
    for (std::thread& host : hosts) host.join();
    const std::uint64_t after_last_stop = callback_count(0);
    Sleep(50);

    std::lock_guard hold(ledger.lock);
    std::printf("measured: v%d %d slider threads started by 4 host threads in 3 s, %llu callbacks, %d at most at "
                "one time, %zu handles not closed, %d closed twice, %d failed closes; %d runtime objects, process handles "
                "%d before, %d after\n",
                variant(), ledger.created, static_cast<unsigned long long>(after_last_stop),
                ledger.most_running.load(), ledger.open.size(), ledger.closed_again, ledger.failed_closes,
                ledger.runtime_objects, handles_before, test_support::handle_count());
    EXPECT_GT(ledger.created, 100);
    EXPECT_EQ(ledger.most_running.load(), 1) << "slider threads at one time";
    EXPECT_EQ(ledger.open.size(), 0u) << "thread handles never closed";
    EXPECT_EQ(ledger.closed_once, ledger.created);
    EXPECT_EQ(ledger.closed_again, 0) << "thread handles closed twice";
    EXPECT_EQ(ledger.failed_closes, 0);
    EXPECT_EQ(callback_count(0), after_last_stop) << "a callback after the last stop returned";
    EXPECT_TRUE(threads_since(threads_before).empty()) << new_threads(threads_before);
    // Locks of the C++ runtime that were contended, here and in the DLL,
    // keep a wait object each; a handle lost per start would be hundreds.
    EXPECT_LE(test_support::handle_count(), handles_before + 4);
    EXPECT_EQ(log_records(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Variants, DeviceLifecycle, every_variant(), variant_name);
