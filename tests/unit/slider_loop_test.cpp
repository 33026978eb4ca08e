// The slider thread over an in-memory block: the backend's loop and the
// thread body that runs it over its share of the block, with the fake cycle
// timer, and a stop or start from inside the callback.
// Built once per protocol variant (SLIDEBRIDGE_VARIANT).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "backends/backend.h"
#include "fake_timing.h"
#include "lib/device_state.h"
#include "lib/slider_thread.h"
#include "platform/platform.h"
#include "variant_reports.h"

namespace slidebridge {
namespace {

using cells_t = std::array<std::uint8_t, slider_cells>;

// Two reports of the variant and what the host must see for each.
using variant_reports::frame;
const frame& frame_a = variant_reports::tests_of(SLIDEBRIDGE_VARIANT).loop_frame_a;
const frame& frame_b = variant_reports::tests_of(SLIDEBRIDGE_VARIANT).loop_frame_b;

cells_t cells_of(const frame& f) {
    cells_t cells{};
    for (auto [cell, value] : f.cells)
        cells[cell] = value;
    return cells;
}

// What the callbacks saw; plain callbacks cannot capture.
std::vector<cells_t> seen;
std::atomic<int> seen_count{0};
std::atomic<bool> all_seen_were_a{true};
void (*on_callback)(int count) = nullptr;

void recording_callback(const std::uint8_t* pressures) {
    cells_t cells;
    std::memcpy(cells.data(), pressures, slider_cells);
    seen.push_back(cells);
    const int count = ++seen_count;
    if (on_callback)
        on_callback(count);
}

void counting_callback(const std::uint8_t* pressures) {
    if (std::memcmp(pressures, cells_of(frame_a).data(), slider_cells) != 0)
        all_seen_were_a = false;
    ++seen_count;
}

class SliderLoop : public ::testing::Test {
protected:
    void SetUp() override {
        fake_timing::reset();
        seen.clear();
        seen_count = 0;
        all_seen_were_a = true;
        on_callback = nullptr;
        released = false;
        // Exactly the report's length, so ASan catches a read past it; the
        // deleter frees the bytes when the last share goes.
        memory = new std::uint8_t[report_size]();
        auto* handle = new block_handle;
        handle->view = memory;
        handle->length = report_size;
        device_block_slot = std::shared_ptr<const block_handle>(handle, [](const block_handle* h) {
            delete[] h->view;
            delete h;
            released = true;
        });
        write(frame_a);
        running_flag = true;
    }
    void TearDown() override {
        running_flag = false;
        device_block_slot.reset();
    }

    static void write(const frame& f) {
        std::memset(memory, 0, report_size);
        for (auto [index, value] : f.bytes)
            memory[index] = value;
    }

    static inline std::uint8_t* memory = nullptr;
    static inline std::atomic<bool> released{false};
};

// Each cycle starts from zeros and reads the block afresh; the flag it is
// given is read at the start of every cycle, and a wait follows every
// callback, of 1 ms.
TEST_F(SliderLoop, DeliversTheBlockOfEachCycle) {
    static std::atomic<bool> loop_running;
    loop_running = true;
    on_callback = [](int count) {
        if (count == 1)
            write(frame_b);
        if (count == 2)
            loop_running = false;
        if (count == 3)
            running_flag = false;  // a loop that read another flag ends here
    };
    run_slider_loop(recording_callback, memory, report_size, loop_running, report_count);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], cells_of(frame_a));
    EXPECT_EQ(seen[1], cells_of(frame_b));
    EXPECT_EQ(fake_timing::cycles_waited, 2);
    EXPECT_EQ(fake_timing::timers_created, 1);
    EXPECT_EQ(fake_timing::timer_period_ms, 1u);
    EXPECT_EQ(fake_timing::timers_destroyed, 1);
    EXPECT_EQ(fake_timing::foreign_timer_uses, 0);
    EXPECT_EQ(fake_timing::timer_reports, &report_count);
}

// As the input thread does after a transfer that brought report bytes.
void raise_report() {
    report_count.fetch_add(1, std::memory_order_release);
    platform::wake_report_waiter(&report_count);
}

bool wait_until(bool (*condition)()) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// With waits that only a new report ends (no timeout), every callback after
// the first is one a report caused: each report gets exactly one, and it
// sees that report. A report that lands during a callback ends the next
// wait at once: the loop counts the reports before it reads the block.
TEST_F(SliderLoop, EachNewReportEndsTheWaitWithOneCallbackThatSeesIt) {
    fake_timing::wait_mode = fake_timing::wait_end::report_only;
    on_callback = [](int count) {
        if (count == 1) {
            write(frame_b);
            raise_report();
        }
    };
    // Ends the thread also when an assertion returns early.
    struct ended_slider {
        std::thread thread{[] { run_slider_thread({recording_callback, device_block_slot}); }};
        void end() {
            if (!thread.joinable()) return;
            running_flag = false;
            raise_report();  // ends the last wait; the loop then finds the flag clear
            thread.join();
        }
        ~ended_slider() { end(); }
    } slider;

    constexpr int reports = 6;
    std::vector<cells_t> expected{cells_of(frame_a), cells_of(frame_b)};
    static int callbacks_so_far;
    for (int k = 0; k < reports; ++k) {
        // Parked in the wait after the callback of the last report.
        callbacks_so_far = 2 + k;
        ASSERT_TRUE(wait_until([] { return fake_timing::cycles_waited == callbacks_so_far; }));
        ASSERT_EQ(seen_count, callbacks_so_far) << "a callback without a new report";
        const frame& next = k % 2 ? frame_b : frame_a;
        write(next);
        expected.push_back(cells_of(next));
        raise_report();
        ASSERT_TRUE(wait_until([] { return seen_count == callbacks_so_far + 1; }));
    }
    ASSERT_TRUE(wait_until([] { return fake_timing::cycles_waited == 2 + reports; }));
    slider.end();

    EXPECT_EQ(seen, expected);
    EXPECT_EQ(fake_timing::cycles_waited, 2 + reports);
    EXPECT_EQ(fake_timing::waits_ended_by_report, 2 + reports);
    EXPECT_EQ(fake_timing::wakes, 2 + reports);
}

TEST_F(SliderLoop, AStartWithoutABlockReturnsAtOnce) {
    run_slider_thread({recording_callback, nullptr});
    EXPECT_EQ(seen_count, 0);
    EXPECT_EQ(fake_timing::timers_created, 0);
    EXPECT_EQ(fake_timing::cycles_waited, 0);
}

TEST_F(SliderLoop, ClearFlagAtStartMeansNoCallback) {
    running_flag = false;
    run_slider_thread({recording_callback, device_block_slot});
    EXPECT_EQ(seen_count, 0);
    EXPECT_EQ(fake_timing::cycles_waited, 0);
    EXPECT_EQ(fake_timing::timers_created, fake_timing::timers_destroyed);
}

// The slot letting go of the block while the loop runs must not free the
// bytes under it (ASan would report the next cycle's read); the thread's own
// share, from its start, goes when it returns.
TEST_F(SliderLoop, HoldsItsShareOfTheBlock) {
    on_callback = [](int count) {
        if (count == 1) {
            EXPECT_EQ(device_block_slot.use_count(), 2);
            device_block_slot.reset();
        }
        EXPECT_FALSE(released);
        if (count == 3)
            running_flag = false;
    };
    run_slider_thread({recording_callback, device_block_slot});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], cells_of(frame_a));
    EXPECT_TRUE(released);
}

// Stopped from another thread, the loop makes at most one more callback.
TEST_F(SliderLoop, ClearingTheFlagEndsTheThread) {
    auto body = [](void*) { run_slider_thread({counting_callback, device_block_slot}); };
    auto thread = platform::start_thread(body, nullptr);
    ASSERT_TRUE(thread.has_value());

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen_count < 3 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    running_flag = false;
    const int at_clear = seen_count;
    ASSERT_TRUE(platform::join_thread(*thread).has_value());

    EXPECT_GE(at_clear, 3);
    EXPECT_LE(seen_count, at_clear + 1);
    EXPECT_TRUE(all_seen_were_a);
    EXPECT_EQ(fake_timing::timers_created, 1);
    EXPECT_EQ(fake_timing::timers_destroyed, 1);
}

// ---- A stop or start from inside the callback ----------------------------

// What the first callback does on its second call, before it returns.
enum class in_callback { stop, start, stop_then_start, stop_start_stop, stop_then_start_while_joined };
in_callback script = in_callback::stop;
std::atomic<int> first_calls{0};
std::atomic<int> second_calls{0};

void second_callback(const std::uint8_t*) {
    if (++second_calls == 3) stop_slider_from_callback();
}

void first_callback(const std::uint8_t*) {
    const int call = ++first_calls;
    if (call == 4) stop_slider_from_callback();  // ends a thread that kept this callback
    if (call != 2) return;
    switch (script) {
    case in_callback::stop: stop_slider_from_callback(); break;
    case in_callback::start: start_slider_from_callback(second_callback); break;
    case in_callback::stop_then_start:
        stop_slider_from_callback();
        start_slider_from_callback(second_callback);
        break;
    case in_callback::stop_start_stop:
        stop_slider_from_callback();
        start_slider_from_callback(second_callback);
        stop_slider_from_callback();
        break;
    case in_callback::stop_then_start_while_joined:
        // A stop on another thread has said it waits for this thread.
        slider_join_pending = true;
        stop_slider_from_callback();
        start_slider_from_callback(second_callback);
        break;
    }
}

TEST_F(SliderLoop, AStopThenStartFromTheCallbackGoesOnWithTheNewCallback) {
    struct restart_case {
        const char* name;
        in_callback script;
        int first_calls;
        int second_calls;
    };
    const restart_case cases[] = {
        {"stop", in_callback::stop, 2, 0},
        {"start alone: the thread keeps its callback", in_callback::start, 4, 0},
        {"stop then start", in_callback::stop_then_start, 2, 3},
        {"stop, start, stop", in_callback::stop_start_stop, 2, 0},
        {"stop then start while another thread waits for the end", in_callback::stop_then_start_while_joined, 2, 0},
    };
    for (const restart_case& c : cases) {
        SCOPED_TRACE(c.name);
        script = c.script;
        first_calls = 0;
        second_calls = 0;
        running_flag = true;
        run_slider_thread({first_callback, device_block_slot});
        EXPECT_EQ(first_calls, c.first_calls);
        EXPECT_EQ(second_calls, c.second_calls);
        EXPECT_FALSE(running_flag);
        EXPECT_EQ(fake_timing::timers_created, fake_timing::timers_destroyed);
        slider_join_pending = false;
        // Nothing noted stays behind for the next thread.
        running_flag = true;
        script = in_callback::stop;
        first_calls = 0;
        run_slider_thread({first_callback, device_block_slot});
        EXPECT_EQ(first_calls, 2);
        EXPECT_EQ(second_calls, c.second_calls);
    }
}

}  // namespace
}  // namespace slidebridge
