// The logger: parsing the filter variable, which records pass, the exact
// line bytes and how they reach the debugger and standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fake_log_outputs.h"
#include "log/log.h"
#include "log/log_filter.h"
#include "log/quoted.h"

namespace slidebridge {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// log_directive. The quotes keep an empty name, printed as '', apart from no name at all.
void PrintTo(const log_directive& d, std::ostream* out) {
    *out << "{" << (d.name ? "'" + *d.name + "'" : std::string("none")) << ", " << static_cast<int>(d.level) << "}";
}
}  // namespace slidebridge

using namespace slidebridge;

namespace {

std::string warnings;
// The callback has no context argument, so the text gathers in a global. It only appends, so a
// test that checks the text clears it first.
void capture_warning(const char* data, std::size_t size) { warnings.append(data, size); }

// No name means the directive applies to every target. That is a different key from named("",
// level), and several tests below depend on the difference.
log_directive unnamed(log_level level) { return {std::nullopt, level}; }
log_directive named(std::string name, log_level level) { return {std::move(name), level}; }

// The argument is the part the parser quotes, which may be just the level or a whole piece, not
// necessarily the full value.
std::string bad_level_warning(const std::string& ignored) {
    return "warning: invalid logging spec '" + ignored + "', ignoring it\n";
}
std::string too_many_slashes_warning(const std::string& value) {
    return "warning: invalid logging spec '" + value + "', ignoring it (too many '/'s)\n";
}

// ---- Parsing one value -----------------------------------------------------

struct parse_case {
    std::string value;
    std::vector<log_directive> directives;
    std::optional<std::string> message_filter;
    // The entire text written by one parse, so an empty string also asserts that nothing was
    // reported.
    std::string warning;
};

// A bad level costs only its own piece, so "a=loud,info" still yields info. A second "/" costs the
// whole value: "info/a/b" leaves neither a directive nor a message filter. One parse reports each
// problem once; the doubled warnings further down come from building the filter.
TEST(LogFilterParse, ValuesYieldDirectivesFilterAndWarnings) {
    using enum log_level;
    // Trimming happens to the piece and then to the level, but not to the name. " a = warn "
    // becomes "a = warn", splits into "a " and " warn", and ends as the name "a " with level warn.
    // A missing level means trace, so "=" alone is an empty name at trace.
    const std::vector<parse_case> cases = {
        {"", {}, std::nullopt, ""},
        {"info", {unnamed(info)}, std::nullopt, ""},
        {"OFF,Error,wArN,inFO,DEBUG,trace", {unnamed(off), unnamed(error), unnamed(warn), unnamed(info),
                                             unnamed(debug), unnamed(trace)}, std::nullopt, ""},
        // Numbers are not levels: alone they name a target, after "=" they are rejected.
        {"3", {named("3", trace)}, std::nullopt, ""},
        {"a=3", {}, std::nullopt, bad_level_warning("3")},
        {"slidebridge", {named("slidebridge", trace)}, std::nullopt, ""},
        {"slidebridge=", {named("slidebridge", trace)}, std::nullopt, ""},
        {"slidebridge=  \t", {named("slidebridge", trace)}, std::nullopt, ""},
        {"sli=Debug", {named("sli", debug)}, std::nullopt, ""},
        // Pieces are trimmed, empty ones skipped; the name keeps inner blanks.
        {" a , ,\tb=info,, ", {named("a", trace), named("b", info)}, std::nullopt, ""},
        {" a = warn ", {named("a ", warn)}, std::nullopt, ""},
        {"=info", {named("", info)}, std::nullopt, ""},
        {"\xC2\xA0info\xE3\x80\x80", {unnamed(info)}, std::nullopt, ""},
        // The warning quotes the trimmed level part, or the whole trimmed piece.
        {"a=loud,info", {unnamed(info)}, std::nullopt, bad_level_warning("loud")},
        {"a=  loud ", {}, std::nullopt, bad_level_warning("loud")},
        {"a=b=c", {}, std::nullopt, bad_level_warning("a=b=c")},
        {"  a = b = c  ,warn", {unnamed(warn)}, std::nullopt, bad_level_warning("a = b = c")},
        {"a=,=,b==", {named("a", trace), named("", trace)}, std::nullopt, bad_level_warning("b==")},
        // The part after "/" is the message filter exactly as written.
        {"info/ Foo ", {unnamed(info)}, std::string(" Foo "), ""},
        {"/thread", {}, std::string("thread"), ""},
        {"info/", {unnamed(info)}, std::string(""), ""},
        {"a=loud/x", {}, std::string("x"), bad_level_warning("loud")},
        {"info/a/b", {}, std::nullopt, too_many_slashes_warning("info/a/b")},
        {" //", {}, std::nullopt, too_many_slashes_warning(" //")},
        // Duplicates stay; inserting them into the list is what replaces.
        {"x=info,x=warn", {named("x", info), named("x", warn)}, std::nullopt, ""},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE("value '" + c.value + "'");
        warnings.clear();
        log_filter parsed = parse_log_filter(c.value, capture_warning);
        EXPECT_EQ(parsed.directives, c.directives);
        EXPECT_EQ(parsed.message_filter, c.message_filter);
        EXPECT_EQ(warnings, c.warning);
    }
}

// ---- Building the logger's filter ------------------------------------------

TEST(LogFilterBuild, SameNameReplacesInPlaceOtherwiseAppends) {
    // The value "a" is found and changed at index 0, and the unnamed entry at index 1 goes from
    // error to off. The empty name equals neither, so it is appended and the list grows to three.
    std::vector<log_directive> list = {named("a", log_level::info), unnamed(log_level::error)};
    insert_log_directive(list, named("a", log_level::warn));
    insert_log_directive(list, unnamed(log_level::off));
    insert_log_directive(list, named("", log_level::trace));  // an empty name is still a name
    EXPECT_EQ(list, (std::vector<log_directive>{named("a", log_level::warn), unnamed(log_level::off),
                                                named("", log_level::trace)}));
}

TEST(LogFilterBuild, DefaultsThenValueWinsSortedStablyByNameLength) {
    using enum log_level;
    warnings.clear();
    // With no value, the filter consists of the two defaults: errors for every target, and info
    // for tapdeck.
    EXPECT_EQ(build_log_filter(std::nullopt, capture_warning).directives,
              (std::vector<log_directive>{unnamed(error), named("tapdeck", info)}));

    // Sorted by name length this gives 0 for off, 1 for a, 2 for ab, 3 for xyz and abc, 7 for
    // tapdeck. xyz stays before abc because it was written first, and the value's off and
    // tapdeck=warn take the place of both defaults.
    log_filter built = build_log_filter("xyz=trace,a=info,abc=warn,ab=debug,off,tapdeck=warn", capture_warning);
    EXPECT_EQ(built.directives, (std::vector<log_directive>{unnamed(off), named("a", info), named("ab", debug),
                                                            named("xyz", trace), named("abc", warn),
                                                            named("tapdeck", warn)}));
    // The maximum spans all directives, so xyz=trace sets it even though it names another target.
    EXPECT_EQ(highest_log_level(built), trace);
    EXPECT_EQ(warnings, "");
}

TEST(LogFilterBuild, EqualLengthNamesKeepTheirOrderAmongMany) {
    // Enough directives that an unstable sort would move equal keys.
    std::string value;
    std::vector<log_directive> long_names, short_names;
    for (int i = 0; i < 24; ++i) {
        // 7 and 24 share no factor, so the 24 names are all different, and they come out of
        // alphabetical order: n100, n107, n114, n121, n104. A sort that also compared the names
        // would therefore fail the test.
        std::string long_name = "n" + std::to_string(100 + (i * 7) % 24);
        std::string short_name = std::string(1, static_cast<char>('a' + i));
        log_level level = static_cast<log_level>(1 + i % 5);
        // The short name carries no level and so means trace. The value ends in a comma, which
        // leaves an empty piece that the parser skips.
        value += long_name + "=" + std::string(log_level_name(level)) + "," + short_name + ",";
        long_names.push_back(named(long_name, level));
        short_names.push_back(named(short_name, log_level::trace));
    }
    // Expected order by name length: the unnamed default at 0, the one-letter names, the
    // four-letter names, then tapdeck at 7.
    std::vector<log_directive> expected = {unnamed(log_level::error)};
    expected.insert(expected.end(), short_names.begin(), short_names.end());
    expected.insert(expected.end(), long_names.begin(), long_names.end());
    expected.push_back(named("tapdeck", log_level::info));
    EXPECT_EQ(build_log_filter(value, nullptr).directives, expected);
}

TEST(LogFilterBuild, EachWarningIsWrittenTwiceAndTheRestStillApplies) {
    warnings.clear();
    log_filter built = build_log_filter("a=loud,sli=debug", capture_warning);
    EXPECT_EQ(warnings, bad_level_warning("loud") + bad_level_warning("loud"));
    // The rejected piece does not take its neighbour along, and "sli" applies because it is a
    // prefix of "slidebridge".
    EXPECT_TRUE(log_level_enabled(built, log_level::debug, "slidebridge"));

    warnings.clear();
    built = build_log_filter("info/x/y", capture_warning);
    EXPECT_EQ(warnings, too_many_slashes_warning("info/x/y") + too_many_slashes_warning("info/x/y"));
    // The info before the first "/" is discarded too, so the result equals that of an unset
    // variable.
    EXPECT_EQ(built.directives, build_log_filter(std::nullopt, nullptr).directives);
    EXPECT_FALSE(built.message_filter.has_value());
}

TEST(LogFilterBuild, MessageFilterOfTheValueIsKept) {
    EXPECT_EQ(build_log_filter("info/ thread", nullptr).message_filter, std::string(" thread"));
    EXPECT_FALSE(build_log_filter("info", nullptr).message_filter.has_value());
}

// ---- Which levels pass for the library's target ----------------------------

struct level_case {
    std::optional<std::string> value;
    // The highest level over all directives, including those for other targets. It can therefore
    // lie above what passes for this library, but it must not lie below.
    log_level max_level;
    log_level passes_up_to;  // off: nothing passes
};

TEST(LogFilterMatch, DirectivesDecideForTheLibrarysTarget) {
    using enum log_level;
    // The longest name that is a prefix of the target decides, and case matters. In
    // "s=debug,slide=warn,slidebridgex=trace" the last name is longer than the target and cannot
    // match, so slide beats s and warn applies, while the maximum is still trace. With "off"
    // nothing passes, yet the tapdeck default keeps the maximum at info.
    const std::vector<level_case> cases = {
        // Unset: the tapdeck default lifts the maximum to info, yet only errors pass.
        {std::nullopt, info, error},
        {"info", info, info},
        {"off", info, off},
        {"trace", trace, trace},
        {"sli=info", info, info},
        {"slidebridge=trace", trace, trace},
        {"slidebridgex=trace", trace, error},
        {"bridge=trace", trace, error},
        {"SLIDEBRIDGE=trace", trace, error},
        {"tapdeck=off", error, error},
        {"tapdeck=off,off", off, off},
        {"trace,slidebridge=warn", trace, warn},
        {"s=debug,slide=warn,slidebridgex=trace", trace, warn},
        {"slidebridge=off,info", info, off},
        // An empty name and no name are both of length 0: the later one, the
        // default inserted after the value's, is found first.
        {"=info", info, error},
        {"x=info,x=warn,info", info, info},
    };
    for (const level_case& c : cases) {
        SCOPED_TRACE("value '" + c.value.value_or("<unset>") + "'");
        log_filter built = build_log_filter(c.value, nullptr);
        EXPECT_EQ(highest_log_level(built), c.max_level);
        // The comparison relies on the numeric order of the levels, with off below error. An
        // expected off thus makes all five checks expect false.
        for (log_level level : {error, warn, info, debug, trace})
            EXPECT_EQ(log_level_enabled(built, level, "slidebridge"),
                      static_cast<int>(level) <= static_cast<int>(c.passes_up_to))
                << "level " << static_cast<int>(level);
    }
}

TEST(LogFilterMatch, NoApplicableDirectiveDropsTheRecord) {
    // These filters are put together by hand because build_log_filter would add the unnamed error
    // default, which matches every target.
    log_filter only_named{{named("other", log_level::trace)}, std::nullopt};
    EXPECT_FALSE(log_level_enabled(only_named, log_level::error, "slidebridge"));
    EXPECT_FALSE(log_level_enabled(log_filter{}, log_level::error, "slidebridge"));
}

TEST(LogFilterMatch, MessageFilterIsASubstringTest) {
    log_filter filter{{unnamed(log_level::info)}, std::string("thread")};
    EXPECT_TRUE(log_message_passes(filter, "Input thread started"));
    EXPECT_TRUE(log_message_passes(filter, "thread"));
    EXPECT_FALSE(log_message_passes(filter, "Input Thread started"));
    // An empty filter is contained in every message, even an empty one, so it passes the same
    // records as no filter.
    filter.message_filter = "";
    EXPECT_TRUE(log_message_passes(filter, ""));
    filter.message_filter.reset();
    EXPECT_TRUE(log_message_passes(filter, "anything"));
}

// ---- Quoted strings --------------------------------------------------------

TEST(Quoted, EscapesQuotesAndBackslashesOnly) {
    // Each character is escaped on its own: a backslash followed by a quote becomes four
    // characters, two backslashes and then a backslash with the quote. Line feeds, tabs and single
    // quotes pass through as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\temp\x)", R"("C:\\temp\\x")"},
        {R"(\")", R"("\\\"")"},
        {"line\nfeed\t'single'", "\"line\nfeed\t'single'\""},
    };
    for (const auto& [message, expected] : cases) EXPECT_EQ(quoted_text(message), expected) << message;
}

// ---- The installed logger --------------------------------------------------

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
