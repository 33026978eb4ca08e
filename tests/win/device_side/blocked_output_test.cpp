// A standard output that takes nothing (a full pipe nobody reads) holds no
// input: the input thread goes on reading reports after it wrote a record,
// and the slider thread goes on calling back after a failed LED send wrote
// one. Once the pipe drains, the records arrive in order, and the count of
// those that did not fit follows them. Each scenario runs in a process of
// its own, with the simulated controller.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device_harness.h"
#include "sim_records.h"

using namespace device_test;

namespace {

const std::string timeout_record = error_prefix + "Failed to read data from controller: Timeout\n";
const std::string led_failed_record = error_prefix + "Could not write slider LED data: Pipe\n";
const std::string dropped_prefix = error_prefix + "Log output was blocked, records dropped: ";

// A 4 KB pipe made standard output and filled: every write to it waits
// until the test reads.
struct full_pipe {
    HANDLE read = nullptr, write = nullptr;

    testing::AssertionResult make_stdout() {
        if (!CreatePipe(&read, &write, nullptr, 4096)) return testing::AssertionFailure() << "CreatePipe";
        // Filled without waiting, then writes wait again.
        DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        if (!SetNamedPipeHandleState(write, &mode, nullptr, nullptr))
            return testing::AssertionFailure() << "PIPE_NOWAIT, os error " << GetLastError();
        const std::string chunk(256, '.');
        for (DWORD written = 1; written > 0;)
            if (!WriteFile(write, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr)) written = 0;
        mode = PIPE_READMODE_BYTE | PIPE_WAIT;
        if (!SetNamedPipeHandleState(write, &mode, nullptr, nullptr))
            return testing::AssertionFailure() << "PIPE_WAIT, os error " << GetLastError();
        if (!SetStdHandle(STD_OUTPUT_HANDLE, write)) return testing::AssertionFailure() << "SetStdHandle";
        return testing::AssertionSuccess();
    }

    // Reads what the pipe holds until `done(text)`, the text without the
    // filling dots; 10 s at most.
    template <typename Done>
    std::string drain_until(Done&& done) {
        std::string text;
        const ULONGLONG give_up = GetTickCount64() + 10000;
        char buffer[4096];
        while (!done(text) && GetTickCount64() < give_up) {
            DWORD available = 0;
            if (!PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
                Sleep(1);
                continue;
            }
            DWORD got = 0;
            if (!ReadFile(read, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) break;
            for (DWORD i = 0; i < got; ++i)
                if (buffer[i] != '.') text += buffer[i];
        }
        return text;
    }
};

class BlockedOutput : public sim_scenario {};

// Callbacks so far, and how many had come when the cells were first all
// released after `watching` was set.
std::atomic<unsigned long long> calls{0};
std::atomic<bool> watching{false};
std::atomic<unsigned long long> calls_at_release{0};

void watch_release(const std::uint8_t* cells) {
    const unsigned long long call = ++calls;
    bool released = true;
    for (int i = 0; i < 32; ++i) released = released && cells[i] == 0;
    unsigned long long none = 0;
    if (released && watching) calls_at_release.compare_exchange_strong(none, call);
}

}  // namespace

// All touched, one Timeout read whose record cannot be written, then no
// touch: the release reaches the callback at once. At the slider's 1 kHz
// cycle, 100 callbacks take 100 ms or longer (a busy machine only makes them
// fewer a second), so no more than 100 callbacks until the release means
// within 100 ms. An input thread held by the record never reads again.
TEST_P(BlockedOutput, TheReleaseAfterARecordReachesTheCallback) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"blocked-release");
    ASSERT_NE(io.module, nullptr);
    ASSERT_EQ(io.slider_init(), 0);
    io.slider_start(watch_release);
    std::vector<std::uint8_t> report(report_length(), 0xFF);
    ASSERT_EQ(sim_set_report(report.data(), static_cast<int>(report.size())), 0);
    ASSERT_TRUE(wait_for([] { return calls >= 5; }));

    full_pipe pipe;
    ASSERT_TRUE(pipe.make_stdout());
    // The read under way may take the scripted result.
    const std::size_t timeouts_before = sim_calls(SIM_MASK(SIM_CALL_INTERRUPT)).size() - 1;
    ASSERT_EQ(sim_queue_read_result(-7, 0), 0);
    ASSERT_TRUE(wait_for([&] {
        for (const sim_call& read : sim_calls_after(SIM_MASK(SIM_CALL_INTERRUPT), timeouts_before))
            if (read.result == -7) return true;
        return false;
    }));
    const unsigned long long calls_before_release = calls;
    watching = true;
    std::fill(report.begin(), report.end(), 0);
    ASSERT_EQ(sim_set_report(report.data(), static_cast<int>(report.size())), 0);

    ASSERT_TRUE(wait_for([] { return calls_at_release != 0; })) << "the release never reached the callback";
    const unsigned long long callbacks_until_release = calls_at_release - calls_before_release;
    std::printf("measured: v%d callbacks from the release to the callback that saw it: %llu\n", variant(),
                callbacks_until_release);
    EXPECT_LE(callbacks_until_release, 100u);

    // Drained, the pipe has the record (and any a stall of this machine
    // added), whole.
    const std::string text = pipe.drain_until([](const std::string& t) { return t.find('\n') != std::string::npos; });
    ASSERT_FALSE(text.empty());
    for (std::size_t at = 0; at < text.size(); at += timeout_record.size())
        EXPECT_EQ(text.compare(at, timeout_record.size(), timeout_record), 0) << text;
    io.slider_stop();
}

// The LED endpoint fails and the callback sets the lights every time: one
// record per callback, none of which the pipe takes. The callbacks go on;
// the records beyond the queue are dropped, and once the pipe drains a
// record says how many.
host::chuni_io leds_io;
void set_leds_each_time(const std::uint8_t* cells) {
    ++calls;
    std::uint8_t rgb[96] = {};
    rgb[0] = cells[0];
    leds_io.slider_set_leds(rgb);
}

TEST_P(BlockedOutput, CallbacksThatSetFailingLightsGoOn) {
    if (!is_child()) {
        // The simulated controller reads this at its load in the child.
        SetEnvironmentVariableW(L"SLIDEBRIDGE_SIM_BULK", L"-9");
        expect_child_passes();
        SetEnvironmentVariableW(L"SLIDEBRIDGE_SIM_BULK", nullptr);
        return;
    }
    leds_io = start(L"blocked-leds");
    ASSERT_NE(leds_io.module, nullptr);
    ASSERT_EQ(leds_io.slider_init(), 0);
    full_pipe pipe;
    ASSERT_TRUE(pipe.make_stdout());
    leds_io.slider_start(set_leds_each_time);
    // Far more records than the queue holds (each one line of 60 bytes).
    ASSERT_TRUE(wait_for([] { return calls >= 2000; }, 60000)) << "callbacks stopped at " << calls.load();

    const std::string text =
        pipe.drain_until([](const std::string& t) { return t.find(dropped_prefix) != std::string::npos; });
    const std::size_t drop = text.find(dropped_prefix);
    ASSERT_NE(drop, std::string::npos) << text.substr(0, 300);
    // Before the count, only whole LED records.
    std::size_t records = 0;
    for (std::size_t at = 0; at < drop; at += led_failed_record.size(), ++records)
        ASSERT_EQ(text.compare(at, led_failed_record.size(), led_failed_record), 0) << "at byte " << at;
    const unsigned long long dropped = std::strtoull(text.c_str() + drop + dropped_prefix.size(), nullptr, 10);
    std::printf("measured: v%d %zu records queued, %llu dropped, %llu callbacks\n", variant(), records, dropped,
                calls.load());
    EXPECT_GT(records, 100u);
    EXPECT_GT(dropped, 0u);
    // And still going.
    const unsigned long long now = calls;
    EXPECT_TRUE(wait_for([&] { return calls >= now + 100; }));
    leds_io.slider_stop();
}

INSTANTIATE_TEST_SUITE_P(Variants, BlockedOutput, every_variant(), variant_name);
