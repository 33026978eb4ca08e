// Many host threads polling and reading coins at once through the real x64
// DLL, while the test presses the coin key.
//
// With edge detection and one shared key, "no count lost" means: a press
// that the readers see counts once, however many threads see it. Under Wine
// that is exact only where no thread can read a stale key state: each
// thread keeps a key-state cache that may answer "up" for 50 ms after a
// press, and SendInput hands each event to the server in a request of its
// own. A stale "up" in the middle of a press re-arms the edge, so freely
// running threads may count one press more than once. Hence three phases:
// - held presses, workers parked while the key goes down and for longer
//   than the cache lives, then all eight running while it is held: every
//   sample reads pressed, and the counter must rise by exactly 1. A racy
//   test-and-set of the edge flag, a flag per thread or a toggled flag give
//   more or fewer.
// - tapped presses (down and up) injected while the workers are parked: the
//   "pressed since the previous query" bit goes to exactly one query, so
//   each press must count exactly once.
// - held presses with the workers running freely all the time: each press
//   must count at least once; the surplus is printed.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "jvs_test_support.h"

using namespace jvs_test;

namespace {

constexpr int worker_count = 8;
constexpr int held_presses = 20;
constexpr int tapped_presses = 20;
constexpr int free_presses = 20;
// Well beyond the 50 ms for which Wine's per-thread key-state cache may
// answer from a state read earlier.
constexpr DWORD key_cache_expiry_ms = 100;

struct worker {
    std::atomic<unsigned long long> calls{0};
    std::atomic<bool> parked{false};
    // Written by the worker, read after it ended.
    unsigned long long wrong_polls = 0;
    unsigned long long falling_totals = 0;
};

struct shared_state {
    host::chuni_io io;
    std::uint8_t beams = 0;  // what every poll must give; no key is pressed but the coin key
    std::atomic<bool> stop{false};
    std::atomic<bool> pause{false};
    std::atomic<unsigned> highest_total{0};
};

void run_worker(shared_state& state, worker& self) {
    std::uint16_t last_total = 0;
    while (!state.stop) {
        if (state.pause) {
            self.parked = true;
            while (state.pause && !state.stop) std::this_thread::yield();
            self.parked = false;
            continue;
        }
        std::uint8_t buttons = 0xEE, beams = 0xEE;
        state.io.jvs_poll(&buttons, &beams);
        if (buttons != 0 || beams != state.beams) ++self.wrong_polls;
        std::uint16_t total = 0;
        state.io.jvs_read_coin_counter(&total);
        if (total < last_total) ++self.falling_totals;
        last_total = total;
        unsigned highest = state.highest_total.load();
        while (total > highest && !state.highest_total.compare_exchange_weak(highest, total)) {
        }
        self.calls.fetch_add(1);
    }
}

struct workers {
    shared_state& state;
    std::vector<worker> each = std::vector<worker>(worker_count);
    std::vector<std::thread> threads;

    explicit workers(shared_state& shared) : state(shared) {
        for (worker& w : each) threads.emplace_back(run_worker, std::ref(state), std::ref(w));
    }
    ~workers() { join(); }
    void join() {
        state.stop = true;
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
    }
    // Returns once no worker is inside a call.
    void park() {
        state.pause = true;
        for (worker& w : each)
            while (!w.parked) std::this_thread::yield();
    }
    void resume() { state.pause = false; }
    std::vector<unsigned long long> calls() const {
        std::vector<unsigned long long> counts;
        for (const worker& w : each) counts.push_back(w.calls.load());
        return counts;
    }
    // Waits until every worker has finished `more` calls after this moment.
    bool wait_for_calls(unsigned long long more, DWORD timeout_ms) const {
        std::vector<unsigned long long> start = calls();
        ULONGLONG deadline = GetTickCount64() + timeout_ms;
        for (std::size_t i = 0; i < each.size(); ++i)
            while (each[i].calls.load() < start[i] + more)
                if (GetTickCount64() > deadline) return false;
        return true;
    }
};

bool wait_for_total_above(const shared_state& state, unsigned total, DWORD timeout_ms) {
    ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (state.highest_total.load() <= total)
        if (GetTickCount64() > deadline) return false;
    return true;
}

}  // namespace

class JvsThreads : public jvs_scenario {};

TEST_P(JvsThreads, ConcurrentPollsAndCoinReadsCountEachPressOnce) {
    RUN_IN_OWN_PROCESS();
    ASSERT_EQ(io.jvs_init(), 0);
    block_view block;
    ASSERT_TRUE(block.is_open());
    // Beams 1, 3 and 5.
    for (std::size_t beam : {1, 3, 5}) {
        volatile std::uint8_t& byte = block.bytes[layout->beams[beam].byte];
        byte = static_cast<std::uint8_t>(byte | layout->beams[beam].mask);
    }
    ASSERT_EQ(coin_total(), 0);

    shared_state state;
    state.io = io;
    state.beams = 0x2A;
    state.pause = true;
    workers running(state);
    running.park();

    int held_not_counted_once = 0, windows_with_an_idle_worker = 0;
    for (int press_number = 0; press_number < held_presses; ++press_number) {
        const unsigned before = state.highest_total.load();
        press(default_coin_key);
        Sleep(key_cache_expiry_ms);
        running.resume();
        // Every worker sees the press a few times.
        if (!running.wait_for_calls(3, 10000)) ++windows_with_an_idle_worker;
        running.park();
        if (state.highest_total.load() != before + 1) ++held_not_counted_once;
        // Re-arm: every worker sees the key up at least once.
        release(default_coin_key);
        running.resume();
        EXPECT_TRUE(running.wait_for_calls(2, 10000));
        running.park();
    }
    EXPECT_EQ(held_not_counted_once, 0) << "of " << held_presses << " held presses";
    EXPECT_EQ(windows_with_an_idle_worker, 0) << "every worker must see every held press";

    int tapped_lost = 0, tapped_not_counted_once = 0;
    for (int press_number = 0; press_number < tapped_presses; ++press_number) {
        const unsigned before = state.highest_total.load();
        tap(default_coin_key);
        running.resume();
        if (!wait_for_total_above(state, before, 10000)) ++tapped_lost;
        // Every call that could have counted this press has returned, and
        // the edge is re-armed.
        EXPECT_TRUE(running.wait_for_calls(2, 10000));
        running.park();
        if (state.highest_total.load() != before + 1) ++tapped_not_counted_once;
    }
    EXPECT_EQ(tapped_lost, 0) << "of " << tapped_presses << " tapped presses";
    EXPECT_EQ(tapped_not_counted_once, 0) << "of " << tapped_presses << " tapped presses";

    running.resume();
    const unsigned before_free = state.highest_total.load();
    int free_not_counted = 0;
    for (int press_number = 0; press_number < free_presses; ++press_number) {
        const unsigned before = state.highest_total.load();
        press(default_coin_key);
        Sleep(key_cache_expiry_ms);
        release(default_coin_key);
        // Counted by a call during the press or, through the "pressed since
        // the previous query" bit, by a later one: a busy machine may give
        // no worker a turn while the key is down.
        if (!wait_for_total_above(state, before, 10000)) ++free_not_counted;
        EXPECT_TRUE(running.wait_for_calls(2, 10000));
    }
    EXPECT_EQ(free_not_counted, 0) << "of " << free_presses << " presses with free-running workers";
    const unsigned free_counted = state.highest_total.load() - before_free;
    std::printf("measured: %d held presses with free-running workers counted %u coins\n", free_presses,
                free_counted);

    running.join();
    // The counter holds the highest total any worker was given.
    EXPECT_EQ(coin_total(), state.highest_total.load());
    unsigned long long fewest_calls = ~0ull;
    for (const worker& w : running.each) {
        EXPECT_EQ(w.wrong_polls, 0u);
        EXPECT_EQ(w.falling_totals, 0u);
        fewest_calls = std::min(fewest_calls, w.calls.load());
    }
    EXPECT_GE(fewest_calls, 1000u);
    std::printf("measured: fewest calls by one worker: %llu\n", fewest_calls);
}

INSTANTIATE_TEST_SUITE_P(Variants, JvsThreads, every_variant(), variant_name);
