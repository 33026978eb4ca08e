// The x86 DLLs' failing reads against the simulated controller: the back-off
// of reads that fail, an unplugged controller that leaves the process idle,
// and a gone controller whose inputs are released until the next report.
// Each scenario runs in a process of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device_io_support.h"

using namespace device_test;

namespace {

// What the input thread does between its reads, seen through the DLL's
// imports: each clock reading (once per read, before the decision to clear
// the report, with whether the watched block still held it then) and each
// wait it asks for (after failures only), in order.
struct input_event {
    bool is_wait;
    DWORD wait_ms;
    ULONGLONG now_ms;
    bool held;
};
decltype(&Sleep) real_sleep = nullptr;
decltype(&GetTickCount64) real_tick_count = nullptr;
std::atomic<DWORD> input_thread_id{0};
const volatile std::uint8_t* watched_block = nullptr;
std::mutex input_events_lock;
std::vector<input_event> input_events;

void WINAPI noting_sleep(DWORD milliseconds) {
    if (GetCurrentThreadId() == input_thread_id) {
        std::lock_guard guard(input_events_lock);
        input_events.push_back({true, milliseconds, 0, false});
    }
    real_sleep(milliseconds);
}

ULONGLONG WINAPI noting_tick_count() {
    const ULONGLONG now = real_tick_count();
    if (GetCurrentThreadId() == input_thread_id && watched_block != nullptr) {
        std::lock_guard guard(input_events_lock);
        input_events.push_back({false, 0, now, watched_block[0] == 0xFF});
    }
    return now;
}

std::vector<input_event> input_events_so_far() {
    std::lock_guard guard(input_events_lock);
    return input_events;
}

std::vector<DWORD> input_sleeps_so_far() {
    std::vector<DWORD> waits;
    for (const input_event& event : input_events_so_far())
        if (event.is_wait) waits.push_back(event.wait_ms);
    return waits;
}

}  // namespace

TEST_P(DeviceIo, FailedReadsBackOffAndAnUnpluggedControllerLeavesTheProcessIdle) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"back-off");
    ASSERT_NE(io.module, nullptr);
    const std::vector<DWORD> threads_before = thread_ids();
    ASSERT_EQ(io.slider_init(), 0);
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 20; }));
    const std::vector<DWORD> input_thread = threads_since(threads_before);
    ASSERT_EQ(input_thread.size(), 1u) << describe_threads(input_thread);
    input_thread_id = input_thread[0];
    real_sleep = reinterpret_cast<decltype(&Sleep)>(
        replace_import(io.module, "Sleep", reinterpret_cast<void*>(noting_sleep)));
    ASSERT_NE(real_sleep, nullptr);

    // Six failures that return at once wait 1, 2, 4, 8, 16, 32 ms before
    // the next read; a success ends the back-off, so the next failure waits
    // 1 ms again instead of 64.
    // The read under way when the script arrives may take its first entry.
    const std::size_t reads_before = sim_calls(SIM_MASK(SIM_CALL_INTERRUPT)).size() - 1;
    for (int k = 0; k < 6; ++k) ASSERT_EQ(sim_queue_read_result(-1, 0), 0);
    ASSERT_EQ(sim_queue_read_result(0, static_cast<int>(report_length())), 0);
    ASSERT_EQ(sim_queue_read_result(-1, 0), 0);
    ASSERT_TRUE(wait_for([] { return count_records(read_failed + "Io") == 7; })) << records_text();
    const unsigned long long reads_now = sim_reads_made();
    ASSERT_TRUE(wait_for([&] { return sim_reads_made() >= reads_now + 5; }));
    // The waits asked for: what a busy machine does to them shows only in
    // the gaps, which may grow but never shrink.
    EXPECT_EQ(input_sleeps_so_far(), (std::vector<DWORD>{1, 2, 4, 8, 16, 32, 1}));

    std::vector<sim_call> reads = sim_calls_after(SIM_MASK(SIM_CALL_INTERRUPT), reads_before);
    std::vector<double> gaps_ms;  // from each failed read to the next read
    for (std::size_t k = 0; k + 1 < reads.size(); ++k)
        if (reads[k].result == -1) gaps_ms.push_back(qpc_ms(reads[k + 1].qpc - reads[k].qpc));
    ASSERT_EQ(gaps_ms.size(), 7u);
    std::string gap_text;
    for (double gap : gaps_ms) gap_text += std::to_string(gap) + " ";
    for (std::size_t k = 0; k < 6; ++k) EXPECT_GE(gaps_ms[k], 0.9 * (1u << k)) << gap_text;
    EXPECT_GE(gaps_ms[6], 0.9) << gap_text;
    std::printf("measured: v%d waits after failed reads (ms): %s\n", variant(), gap_text.c_str());

    // Unplugged for 3 s: a record per failed read, but few reads and
    // almost no CPU.
    const double process_before = process_cpu_seconds();
    const double self_before = thread_cpu_seconds(GetCurrentThread());
    const long long start = qpc_now();
    sim_set_attached(0);
    Sleep(3000);
    const double elapsed_s = qpc_ms(qpc_now() - start) / 1000.0;
    const double others_s =
        (process_cpu_seconds() - process_before) - (thread_cpu_seconds(GetCurrentThread()) - self_before);
    // One look at the records, which the input thread goes on writing.
    std::vector<std::string> records = log_records();
    const std::size_t no_device = static_cast<std::size_t>(
        std::count(records.begin(), records.end(), read_failed + "NoDevice"));
    std::printf("measured: v%d unplugged %.2f s: %zu NoDevice records, %.1f ms CPU outside the test thread (%.2f %%)\n",
                variant(), elapsed_s, no_device, others_s * 1000.0, 100.0 * others_s / elapsed_s);
    EXPECT_GE(no_device, 5u) << records_text();
    EXPECT_LE(no_device, 40u);
    EXPECT_LT(others_s, 0.10 * elapsed_s);
    EXPECT_EQ(records.size(), 7u + no_device) << records_text();

    // Plugged in again: nothing opens the device anew, so the reads on the
    // old handle keep failing.
    const unsigned long long opens = sim_call_count(SIM_CALL_OPEN);
    const unsigned long long reads_unplugged = sim_reads_made();
    sim_set_attached(1);
    ASSERT_TRUE(wait_for([&] { return sim_reads_made() >= reads_unplugged + 2; }, 5000));
    EXPECT_EQ(sim_call_count(SIM_CALL_OPEN), opens);
    records = log_records();
    const std::size_t no_device_later = static_cast<std::size_t>(
        std::count(records.begin(), records.end(), read_failed + "NoDevice"));
    EXPECT_EQ(no_device_later, records.size() - 7u) << records_text();
    EXPECT_GT(no_device_later, no_device);
}

// A controller that is gone must not leave its inputs held: on a NoDevice,
// and once other failures have lasted 100 ms, the block's report bytes are
// cleared, so the host sees every cell released. A silent controller
// (Timeouts) keeps its report; the next report fills the block again.
TEST_P(DeviceIo, AGoneControllerReleasesTheInputsAndTheNextReportRefillsThem) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"gone");
    ASSERT_NE(io.module, nullptr);
    const std::vector<DWORD> threads_before = thread_ids();
    ASSERT_EQ(io.slider_init(), 0);
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 1; }));
    const std::vector<DWORD> input_thread = threads_since(threads_before);
    ASSERT_EQ(input_thread.size(), 1u) << describe_threads(input_thread);
    input_thread_id = input_thread[0];
    io.slider_start(recorder<0>);
    const volatile std::uint8_t* block = map_block();
    ASSERT_NE(block, nullptr) << "os error " << GetLastError();

    // Every touch, beam and button held.
    const held_inputs inputs = every_input_or_none(report_length());
    const auto& [held, released, all_touched, none_touched] = inputs;
    ASSERT_TRUE(hold_every_input(block, inputs));

    // Silence: every read times out, the report stays.
    ASSERT_EQ(sim_set_report_rate(0), 0);
    ASSERT_TRUE(wait_for([] { return count_records(read_failed + "Timeout") >= 10; })) << records_text();
    EXPECT_TRUE(block_equals(block, held));
    EXPECT_EQ(last_cells(0), all_touched);

    // One NoDevice: released at once, in the block and in the callback.
    ASSERT_EQ(sim_queue_read_result(-4, 0), 0);
    EXPECT_TRUE(wait_for([&] { return block_equals(block, released); }));
    EXPECT_TRUE(wait_for([&] { return last_cells(0) == none_touched; })) << hex(last_cells(0));
    // The record comes after the clearing.
    EXPECT_TRUE(wait_for([] { return count_records(read_failed + "NoDevice") >= 1; })) << records_text();
    EXPECT_EQ(count_records(read_failed + "NoDevice"), 1u) << records_text();

    // Reports again: the block holds the report again.
    ASSERT_EQ(sim_set_report_rate(1000), 0);
    ASSERT_TRUE(wait_for([&] { return block_equals(block, held) && last_cells(0) == all_touched; }))
        << hex(last_cells(0));

    // Failures that return at once: released once they have lasted 100 ms
    // by the input thread's clock, which the test looks over its shoulder
    // at; the back-off goes on (1, 2, 4, ... ms) and a later report refills.
    watched_block = block;
    real_tick_count = reinterpret_cast<decltype(&GetTickCount64)>(
        replace_import(io.module, "GetTickCount64", reinterpret_cast<void*>(noting_tick_count)));
    ASSERT_NE(real_tick_count, nullptr);
    real_sleep = reinterpret_cast<decltype(&Sleep)>(
        replace_import(io.module, "Sleep", reinterpret_cast<void*>(noting_sleep)));
    ASSERT_NE(real_sleep, nullptr);
    for (int k = 0; k < 11; ++k) ASSERT_EQ(sim_queue_read_result(-1, 0), 0);
    EXPECT_TRUE(wait_for([&] { return block_equals(block, released); }));
    EXPECT_TRUE(wait_for([&] { return last_cells(0) == none_touched; })) << hex(last_cells(0));
    ASSERT_TRUE(wait_for([] { return input_sleeps_so_far().size() >= 11; }));

    // Until now only successes: the first failure is the read whose clock
    // reading comes right before the first wait. The read that cleared the
    // block is the one before the first reading that finds it released.
    const std::vector<input_event> events = input_events_so_far();
    auto first_wait = std::find_if(events.begin(), events.end(), [](const input_event& e) { return e.is_wait; });
    auto first_released =
        std::find_if(events.begin(), events.end(), [](const input_event& e) { return !e.is_wait && !e.held; });
    ASSERT_NE(first_wait, events.begin());
    ASSERT_NE(first_released, events.end());
    const input_event first_failure = *(first_wait - 1);
    ASSERT_FALSE(first_failure.is_wait);
    std::vector<ULONGLONG> held_readings;  // the failing run's readings with the report still held
    for (auto e = first_wait - 1; e < first_released; ++e)
        if (!e->is_wait) held_readings.push_back(e->now_ms - first_failure.now_ms);
    ASSERT_FALSE(held_readings.empty());
    std::string readings_text;
    for (ULONGLONG ms : held_readings) readings_text += std::to_string(ms) + " ";
    std::printf("measured: v%d the input thread's clock at the failing reads before the block was cleared (ms "
                "after the first): %s\n",
                variant(), readings_text.c_str());
    EXPECT_GE(held_readings.back(), 100u) << "released before the failures had lasted 100 ms: " << readings_text;
    for (std::size_t k = 0; k + 1 < held_readings.size(); ++k)
        EXPECT_LT(held_readings[k], 100u) << "still held after the failures had lasted 100 ms: " << readings_text;
    EXPECT_TRUE(wait_for([&] { return block_equals(block, held) && last_cells(0) == all_touched; }, 5000))
        << hex(last_cells(0));
    EXPECT_EQ(count_records(read_failed + "Io"), 11u) << records_text();
    EXPECT_EQ(count_records(read_failed + "NoDevice"), 1u) << records_text();
    io.slider_stop();
    EXPECT_EQ(sim_misuse_count(), 0u);
}
INSTANTIATE_TEST_SUITE_P(Variants, DeviceIo, every_variant(), variant_name);
