// The lines standard output could not take at once: the bounded queue on
// its own, and the logger over a standard output that waits, where the
// thread that writes a record must never wait with it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_log_outputs.h"
#include "log/log.h"
#include "log/log_queue.h"

using namespace slidebridge;

namespace {

std::string drop_line(std::uint64_t count) { return "dropped " + std::to_string(count) + "\n"; }

std::vector<std::string> drain(log_queue& queue) {
    std::vector<std::string> lines;
    std::string line;
    while (pop_log_line(queue, line, drop_line)) lines.push_back(line);
    return lines;
}

// ---- The queue --------------------------------------------------------------

TEST(LogQueue, KeepsOrderAcrossTheRingsEnd) {
    log_queue queue;
    // Lines of odd lengths, pushed and popped a few at a time, so that
    // lines and their lengths are split at the end of the ring many times.
    std::vector<std::string> expected, seen;
    std::string line;
    for (int round = 0; round < 400; ++round) {
        for (int k = 0; k < 3; ++k) {
            std::string text = std::to_string(round) + ":" + std::string(static_cast<std::size_t>(round % 97), 'x');
            ASSERT_TRUE(push_log_line(queue, text, drop_line));
            expected.push_back(text);
        }
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(pop_log_line(queue, line, drop_line));
            seen.push_back(line);
        }
    }
    for (const std::string& rest : drain(queue)) seen.push_back(rest);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(log_queue_idle(queue));
}

TEST(LogQueue, AFullQueueDropsAndCountsAndTheNextLineComesBehindTheCount) {
    log_queue queue;
    const std::string line(1000, 'a');
    int kept = 0;
    while (push_log_line(queue, line, drop_line)) ++kept;
    EXPECT_EQ(kept, static_cast<int>(log_queue_capacity / (line.size() + 4)));
    EXPECT_FALSE(push_log_line(queue, line, drop_line));
    EXPECT_EQ(queue.dropped, 2u);

    // Room for one line again: the count goes in first, then the line.
    std::string out;
    ASSERT_TRUE(pop_log_line(queue, out, drop_line));
    ASSERT_TRUE(push_log_line(queue, "c", drop_line));
    EXPECT_EQ(queue.dropped, 0u);
    std::vector<std::string> lines = drain(queue);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kept + 1));
    EXPECT_EQ(lines[lines.size() - 2], "dropped 2\n");
    EXPECT_EQ(lines.back(), "c");

    // Drops with no line after them: the count comes out on its own.
    EXPECT_FALSE(push_log_line(queue, std::string(log_queue_capacity, 'd'), drop_line)) << "longer than the ring";
    EXPECT_EQ(drain(queue), std::vector<std::string>{"dropped 1\n"});
    EXPECT_TRUE(log_queue_idle(queue));
}

// ---- The logger over a standard output that waits ---------------------------

class LogWriter : public ::testing::Test {
protected:
    void SetUp() override {
        fake_log_outputs::reset();
        setup_logging(std::nullopt);
    }
    void TearDown() override {
        fake_log_outputs::block_stdout(false);
        fake_log_outputs::set_stdout_ready(true);
        reset_logging_for_tests();
        fake_log_outputs::reset();
    }
};

std::string record(const std::string& message) { return "ERROR slidebridge -> " + message + "\n"; }

// Writes the records on a thread of their own and says whether it was done
// within 10 s, however long standard output waits.
bool written_without_waiting(int first, int count) {
    std::mutex lock;
    std::condition_variable done_changed;
    bool done = false;
    std::thread writer([&] {
        for (int k = first; k < first + count; ++k) LOG_ERROR("record %d", k);
        std::lock_guard guard(lock);
        done = true;
        done_changed.notify_all();
    });
    std::unique_lock hold(lock);
    const bool in_time = done_changed.wait_for(hold, std::chrono::seconds(10), [&] { return done; });
    hold.unlock();
    if (in_time) writer.join();
    else writer.detach();
    return in_time;
}

TEST_F(LogWriter, AnOutputThatCanTakeTheLineGetsItAtOnce) {
    LOG_ERROR("first");
    EXPECT_EQ(fake_log_outputs::stdout_text(), record("first"));
    EXPECT_EQ(fake_log_outputs::debug_output_calls(), std::vector<std::string>{record("first")});
}

TEST_F(LogWriter, ABlockedOutputHoldsNoRecordAndGetsThemAllInOrderOnceItDrains) {
    fake_log_outputs::set_stdout_ready(false);
    fake_log_outputs::block_stdout(true);
    ASSERT_TRUE(written_without_waiting(0, 20));
    // The debugger has each at once.
    EXPECT_EQ(fake_log_outputs::debug_output_calls().size(), 20u);

    fake_log_outputs::block_stdout(false);
    std::string expected;
    for (int k = 0; k < 20; ++k) expected += record("record " + std::to_string(k));
    EXPECT_TRUE(fake_log_outputs::wait_for_stdout(expected)) << fake_log_outputs::stdout_text();

    // Drained, but standard output still cannot take a line at once: the
    // next goes by the writer too, after the others.
    ASSERT_TRUE(written_without_waiting(20, 1));
    EXPECT_TRUE(fake_log_outputs::wait_for_stdout(expected + record("record 20")));
}

TEST_F(LogWriter, PastTheBoundRecordsAreDroppedAndOneRecordCountsThem) {
    fake_log_outputs::set_stdout_ready(false);
    fake_log_outputs::block_stdout(true);
    // The writer takes the first record and waits in its write; the queue
    // then fills, and the rest are dropped.
    ASSERT_TRUE(written_without_waiting(0, 1));
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fake_log_outputs::writes_waiting() == 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
        ASSERT_EQ(fake_log_outputs::writes_waiting(), 1);
    }
    const std::size_t line_size = record("record 1000").size();
    const int queued = static_cast<int>(log_queue_capacity / (line_size + 4));
    const int total = 1000 + queued + 250;
    ASSERT_TRUE(written_without_waiting(1000, queued + 250));  // every line as long as record 1000's

    // Drained: the records that fitted, the count of those that did not,
    // then the records written after it drained.
    fake_log_outputs::block_stdout(false);
    std::string expected = record("record 0");
    for (int k = 1000; k < 1000 + queued; ++k) expected += record("record " + std::to_string(k));
    expected += record("Log output was blocked, records dropped: 250");
    EXPECT_TRUE(fake_log_outputs::wait_for_stdout(expected)) << fake_log_outputs::stdout_text().substr(0, 200);
    ASSERT_TRUE(written_without_waiting(total, 1));
    EXPECT_TRUE(fake_log_outputs::wait_for_stdout(expected + record("record " + std::to_string(total))));
}

}  // namespace
