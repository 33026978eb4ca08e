// The installed logger: which records the filter value lets through, the
// exact line bytes and how they reach the debugger and standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_log_outputs.h"
#include "log/log.h"
#include "log/quoted.h"
#include "log_warnings.h"

using namespace slidebridge;

namespace {

class InstalledLogger : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the first setup_logging call takes effect, so a logger left over from an earlier
        // test would ignore this test's value.
        reset_logging_for_tests();
        fake_log_outputs::reset();
    }
    void TearDown() override { reset_logging_for_tests(); }
};

struct record_case {
    std::optional<std::string> value;
    std::string expected_stdout;
};

TEST_F(InstalledLogger, FilterValueDecidesWhichLinesAppear) {
    const std::string error_line = "ERROR slidebridge -> Could not write slider LED data: Pipe\n";
    const std::string info_line = "INFO slidebridge -> Input thread started\n";
    // The unset case drops the info line although the maximum is info, since that maximum comes
    // from tapdeck alone. "info/thread" drops the error line because its message lacks the word,
    // and "info/x/y" falls back to the defaults.
    const std::vector<record_case> cases = {
        {std::nullopt, error_line},
        {"info", error_line + info_line},
        {"off", ""},
        {"sli=info", error_line + info_line},
        {"slidebridgex=info", error_line},
        {"info/thread", info_line},
        // The filter looks at the message, not at the level or target.
        {"info/slidebridge", ""},
        {"info/ERROR", ""},
        {"info/x/y", error_line},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE("value '" + c.value.value_or("<unset>") + "'");
        // The fixture resets once per test, not once per case. Without this pair the first value
        // would stay in force and the text would pile up.
        reset_logging_for_tests();
        fake_log_outputs::reset();
        setup_logging(c.value);
        LOG_ERROR("Could not write slider LED data: %s", "Pipe");
        LOG_INFO("Input thread started");
        EXPECT_EQ(fake_log_outputs::stdout_text(), c.expected_stdout);
    }
}

TEST_F(InstalledLogger, LineFeedsInsideAMessageAreWrittenUnchanged) {
    setup_logging(std::nullopt);
    LOG_ERROR("Could not acquire shared memory: %s", quoted_text("first\nsecond\n  third").c_str());
    const std::string line = "ERROR slidebridge -> Could not acquire shared memory: \"first\nsecond\n  third\"\n";
    EXPECT_EQ(fake_log_outputs::stdout_text(), line);
    // The whole record arrives in one write; it is not split at its inner line feeds.
    EXPECT_EQ(fake_log_outputs::stdout_calls(), std::vector<std::string>{line});
}

TEST_F(InstalledLogger, DebuggerAndStdoutGetTheSameBytesOncePerRecord) {
    // At trace all four levels pass, so each of the lines below has to show up in both outputs.
    setup_logging("trace");
    LOG_ERROR("one %d", 1);
    SLIDEBRIDGE_LOG_AT(log_level::warn, "two");
    SLIDEBRIDGE_LOG_AT(log_level::debug, "three");
    SLIDEBRIDGE_LOG_AT(log_level::trace, "four");
    const std::vector<std::string> lines = {"ERROR slidebridge -> one 1\n", "WARN slidebridge -> two\n",
                                            "DEBUG slidebridge -> three\n", "TRACE slidebridge -> four\n"};
    EXPECT_EQ(fake_log_outputs::debug_output_calls(), lines);
    EXPECT_EQ(fake_log_outputs::stdout_calls(), lines);
}

TEST_F(InstalledLogger, LongMessageIsWholeAndTheBufferKeepsNoStaleBytes) {
    setup_logging(std::nullopt);
    const std::string long_text(5000, 'x');
    LOG_ERROR("%s", long_text.c_str());
    // The short record follows the long one on purpose: leftovers in a reused buffer would show as
    // x characters after it.
    LOG_ERROR("short");
    EXPECT_EQ(fake_log_outputs::stdout_text(), "ERROR slidebridge -> " + long_text + "\nERROR slidebridge -> short\n");
}

TEST_F(InstalledLogger, LineWithANulSkipsTheDebuggerOnly) {
    setup_logging(std::nullopt);
    // The zero becomes a NUL between a and b. Debugger output takes a C string, which would end at
    // that NUL, so the line is kept from it altogether.
    LOG_ERROR("a%cb", 0);
    EXPECT_TRUE(fake_log_outputs::debug_output_calls().empty());
    const char line[] = "ERROR slidebridge -> a\0b\n";
    // The length is passed explicitly because the string constructor would otherwise stop at the
    // inner NUL. Subtracting 1 leaves out the literal's own terminator.
    EXPECT_EQ(fake_log_outputs::stdout_text(), std::string(line, sizeof line - 1));
}

TEST_F(InstalledLogger, PartialStdoutWritesAreRepeatedWithTheRest) {
    setup_logging(std::nullopt);
    // The first write takes 5 bytes and the second 3, so the rest is offered from offset 5 and
    // then from offset 8. The script is then used up, and the third write takes all that remains.
    fake_log_outputs::script_stdout({5, 3});
    LOG_ERROR("partial");
    const std::string line = "ERROR slidebridge -> partial\n";
    EXPECT_EQ(fake_log_outputs::stdout_calls(),
              (std::vector<std::string>{line, line.substr(5), line.substr(8)}));
    EXPECT_EQ(fake_log_outputs::stdout_text(), line);
    EXPECT_EQ(fake_log_outputs::debug_output_calls(), std::vector<std::string>{line});
}

TEST_F(InstalledLogger, StdoutErrorOrNoProgressEndsTheLineAndTheNextOneIsWritten) {
    setup_logging(std::nullopt);
    // Set-up stays outside the loop: both rounds use the same logger, which shows that a failed
    // write does not disable it.
    for (long stop : {-1L, 0L}) {
        SCOPED_TRACE(stop);
        fake_log_outputs::reset();
        // The first write takes "ERRO" and the second, offered the rest, stops with -1 or 0. A
        // zero has to end the line just as an error does, or repeating the write might never
        // finish.
        fake_log_outputs::script_stdout({4, stop});
        LOG_ERROR("dropped");
        LOG_ERROR("next");
        EXPECT_EQ(fake_log_outputs::stdout_calls(),
                  (std::vector<std::string>{"ERROR slidebridge -> dropped\n", "R slidebridge -> dropped\n",
                                            "ERROR slidebridge -> next\n"}));
        // The line feed was lost with the dropped rest, so the next record follows directly after
        // the four bytes taken.
        EXPECT_EQ(fake_log_outputs::stdout_text(), "ERRO" "ERROR slidebridge -> next\n");
    }
}

TEST_F(InstalledLogger, RecordsAboveTheMaximumLevelAreNotBuilt) {
    int evaluated = 0;
    setup_logging(std::nullopt);
    EXPECT_EQ(log_max_level.load(), static_cast<int>(log_level::info));
    // The argument has a side effect, so the counter reveals whether the macro evaluated it for a
    // record above the maximum.
    SLIDEBRIDGE_LOG_AT(log_level::debug, "%d", ++evaluated);
    EXPECT_EQ(evaluated, 0);

    reset_logging_for_tests();
    // This lowers the maximum from info to error. Under the defaults LOG_INFO would not be above
    // the maximum, so its argument could be evaluated even though the record is filtered out
    // later.
    setup_logging("tapdeck=off");
    EXPECT_EQ(log_max_level.load(), static_cast<int>(log_level::error));
    LOG_INFO("%d", ++evaluated);
    EXPECT_EQ(evaluated, 0);
    LOG_ERROR("%d", ++evaluated);
    // Exactly 1 also rules out that the macro evaluates its argument twice.
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(fake_log_outputs::stdout_text(), "ERROR slidebridge -> 1\n");
}

TEST_F(InstalledLogger, NothingIsWrittenBeforeSetUp) {
    EXPECT_EQ(log_max_level.load(), static_cast<int>(log_level::off));
    // Called directly to get past the level check in the macros, so the function itself has to
    // cope with no logger installed.
    write_log_record(log_level::error, "too early");
    EXPECT_TRUE(fake_log_outputs::stdout_calls().empty());
    EXPECT_TRUE(fake_log_outputs::debug_output_calls().empty());
}

TEST_F(InstalledLogger, SetUpWritesEachWarningTwiceToStandardError) {
    setup_logging("a=loud,b=1=2,info");
    // The order shows two full passes over the value, first loud and then b=1=2, each time, not
    // every line doubled in place.
    EXPECT_EQ(fake_log_outputs::stderr_text(), bad_level_warning("loud") + bad_level_warning("b=1=2") +
                                                   bad_level_warning("loud") + bad_level_warning("b=1=2"));
    LOG_INFO("still set up");
    EXPECT_EQ(fake_log_outputs::stdout_text(), "INFO slidebridge -> still set up\n");
}

TEST_F(InstalledLogger, OnlyTheFirstSetUpTakesEffect) {
    setup_logging(std::nullopt);
    // This value would fall back to the same defaults, so the levels checked below could not tell
    // the two set-ups apart. The empty standard error does: applying the second value would have
    // written warnings.
    setup_logging("info/a/b");
    EXPECT_EQ(fake_log_outputs::stderr_text(), "");
    EXPECT_EQ(log_max_level.load(), static_cast<int>(log_level::info));
    LOG_INFO("Input thread started");
    LOG_ERROR("kept");
    EXPECT_EQ(fake_log_outputs::stdout_text(), "ERROR slidebridge -> kept\n");
}

TEST_F(InstalledLogger, ConcurrentSetUpInstallsOnce) {
    std::vector<std::thread> threads;
    // All threads pass the same faulty value, so the warnings count the installs: one install
    // writes two lines, eight would write sixteen.
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { setup_logging("x=loud"); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(fake_log_outputs::stderr_text(), bad_level_warning("loud") + bad_level_warning("loud"));
}

TEST_F(InstalledLogger, LinesOfConcurrentThreadsStayWholeAndPaired) {
    setup_logging("info");
    constexpr int thread_count = 8;
    constexpr int records_per_thread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([t] {
            // Padding differs in length and letter, from none for thread 0 to 280 times 'h' for
            // thread 7, so bytes mixed in from another thread's line would be noticed.
            const std::string padding(static_cast<std::size_t>(t) * 40, static_cast<char>('a' + t));
            for (int r = 0; r < records_per_thread; ++r) LOG_INFO("thread %d record %d %s", t, r, padding.c_str());
        });
    // All writers must be done before the outputs are copied, or the count of 4000 lines would not
    // be settled.
    for (std::thread& t : threads) t.join();

    std::vector<std::string> debug = fake_log_outputs::debug_output_calls();
    std::vector<std::string> out = fake_log_outputs::stdout_calls();
    ASSERT_EQ(out.size(), static_cast<std::size_t>(thread_count * records_per_thread));
    // Debugger and stdout writes of one line happen together, never between
    // those of another line.
    EXPECT_EQ(debug, out);
    // Threads may interleave in any order, but the records of one thread must appear as 0 to 499
    // in sequence, so each thread has its own counter.
    std::vector<int> next_record(thread_count, 0);
    for (const std::string& line : out) {
        int t = -1, r = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "INFO slidebridge -> thread %d record %d", &t, &r), 2) << line;
        // This has to stop the test before t is used as an index in the next check.
        ASSERT_TRUE(t >= 0 && t < thread_count) << line;
        EXPECT_EQ(r, next_record[static_cast<std::size_t>(t)]++);
        const std::string padding(static_cast<std::size_t>(t) * 40, static_cast<char>('a' + t));
        // The line is rebuilt in full because sscanf reads only the two numbers and would not
        // notice damaged padding. Thread 0 has no padding, so its lines end in a blank before the
        // line feed.
        EXPECT_EQ(line, "INFO slidebridge -> thread " + std::to_string(t) + " record " + std::to_string(r) + " " +
                            padding + "\n");
    }
}

}  // namespace
