// The parts of slidebridge-check that need no DLL: the JVS helper's lines,
// the log history, the rates, the probe outcomes' rows, the words the screens
// show, the command line and segatools.ini as the host reads it.
#include <gtest/gtest.h>

#include "command_line.h"
#include "ini_rules.h"
#include "probe_outcomes.h"
#include "words.h"

namespace {
TEST(JvsLines, StateLineRoundTrips) {
    check::jvs_state state{123456789012ull, 77, 0x03, 0x2A, 65535};
    check::jvs_line parsed = check::parse_jvs_line(check::format_jvs_state(state));
    ASSERT_EQ(parsed.kind, check::jvs_line::state);
    EXPECT_EQ(parsed.jvs.polls, state.polls);
    EXPECT_EQ(parsed.jvs.changes, state.changes);
    EXPECT_EQ(parsed.jvs.buttons, 0x03);
    EXPECT_EQ(parsed.jvs.beams, 0x2A);
    EXPECT_EQ(parsed.jvs.coins, 65535);

    EXPECT_EQ(check::parse_jvs_line(check::format_jvs_loaded(0x0102)).api_version, 0x0102);
    check::jvs_line init = check::parse_jvs_line(check::format_jvs_init(static_cast<std::int32_t>(0x80004005)));
    ASSERT_EQ(init.kind, check::jvs_line::init);
    EXPECT_EQ(static_cast<std::uint32_t>(init.status), 0x80004005u);
    check::jvs_line failed = check::parse_jvs_line(check::format_jvs_load_failed("LoadLibrary failed, os error 126"));
    ASSERT_EQ(failed.kind, check::jvs_line::load_failed);
    EXPECT_EQ(failed.reason, "LoadLibrary failed, os error 126");
}

TEST(JvsLines, EverythingElseIsTheDllsOutput) {
    for (const char* line : {"ERROR slidebridge -> Could not acquire shared memory: \"x\"", "@jvs state 1 2 3",
                             "@jvs state 1 2 03 04 5 6", "@jvs state 1 2 0G 04 5", "@jvs init", "@jvsloaded 0102",
                             "@jvs coins 3", ""})
        EXPECT_EQ(check::parse_jvs_line(line).kind, check::jvs_line::not_protocol) << line;
}

TEST(LogHistory, RepeatsCollapseAndErrorsCount) {
    check::log_history history;
    check::add_log_line(history, "x86", "INFO slidebridge -> Input thread started\r");
    for (int i = 0; i < 50; ++i)
        check::add_log_line(history, "x86", "ERROR slidebridge -> Failed to read data from controller: Timeout");
    check::add_log_line(history, "x64", "ERROR slidebridge -> Failed to read data from controller: Timeout");
    check::add_log_line(history, "x86", "");
    check::add_log_line(history, "x86", "warning: invalid logging spec 'a/b/c', ignoring it (too many '/'s)");
    EXPECT_EQ(history.records, 52u);
    EXPECT_EQ(history.errors, 51u);
    ASSERT_EQ(history.recent.size(), 4u);
    EXPECT_EQ(history.recent[0].line, "INFO slidebridge -> Input thread started");
    EXPECT_EQ(history.recent[1].repeats, 50u);
    EXPECT_EQ(history.recent[2].side, "x64");
    EXPECT_EQ(history.distinct.size(), 3u);
}

TEST(Rates, CoverAboutTheLastSecond) {
    check::rate_window window;
    for (int step = 0; step <= 40; ++step)
        check::add_sample(window, step * 0.1,
                          {static_cast<std::uint64_t>(step * 100), 0, 0, static_cast<std::uint64_t>(step)});
    auto rates = check::current_rates(window);
    EXPECT_NEAR(rates[check::slider_callbacks], 1000, 1);
    EXPECT_NEAR(rates[check::jvs_changes], 10, 0.1);
    EXPECT_GE(window.samples.back().first - window.samples.front().first, 1.0);
    EXPECT_LE(window.samples.back().first - window.samples.front().first, 1.15);
}


// Every outcome has a row of its own in the outcome table: one without
// would read as "not probed".
TEST(ProbeOutcomes, EachHasItsOwnSummary) {
    using probe = check::probe_facts;
    std::vector<std::string> summaries;
    for (probe::outcome_t outcome :
         {probe::not_run, probe::no_libusb, probe::bad_libusb, probe::usb_not_started, probe::usb_failed, probe::none,
          probe::wrong_driver, probe::held, probe::open_failed, probe::silent, probe::read_failed, probe::usable}) {
        probe facts;
        facts.outcome = outcome;
        std::string summary = check::probe_summary(facts);
        EXPECT_EQ(std::count(summaries.begin(), summaries.end(), summary), 0) << summary;
        summaries.push_back(summary);
    }
}

// Control characters from SLIDEBRIDGE_LOG or a record are shown escaped;
// other letters stay as they are.
TEST(Words, ControlCharactersAreShownEscaped) {
    struct escape_case {
        std::string text, shown;
    } cases[] = {
        {"a/b/c\x1b[7m\tx", "a/b/c\\x1b[7m\\tx"},
        {"cr\r lf\n del\x7f nul" + std::string(1, '\0'), "cr\\r lf\\n del\\x7f nul\\x00"},
        {"C1 \xc2\x9b" "31m", "C1 \\u009b31m"},
        {"C:\\Users\\J\xc3\xbcrgen\\\xe6\xb8\xb8\xe6\x88\x8f", "C:\\Users\\J\xc3\xbcrgen\\\xe6\xb8\xb8\xe6\x88\x8f"},
    };
    for (const escape_case& entry : cases) EXPECT_EQ(check::escape_controls(entry.text), entry.shown) << entry.shown;
    check::log_history history;
    check::add_log_line(history, "x86", "warning: invalid logging spec 'a\x1b[2Jb'\r\n");
    ASSERT_EQ(history.recent.size(), 1u);
    EXPECT_EQ(history.recent[0].line, "warning: invalid logging spec 'a\\x1b[2Jb'");
    EXPECT_EQ(history.all[0].line, history.recent[0].line);
}

// The tool's own reading of its command line: a quote never belongs to a
// word, so "C:\my game\" ends at its quote, as cmd's tab completion means it.
TEST(CommandLine, QuotesEndAtTheQuote) {
    struct split_case {
        std::wstring line;
        std::vector<std::wstring> words;
    } cases[] = {
        {L"slidebridge-check.exe --game \"C:\\my game\\\" --once",
         {L"slidebridge-check.exe", L"--game", L"C:\\my game\\", L"--once"}},
        {L"\"C:\\Program Files\\slidebridge\\slidebridge-check.exe\" D:\\game",
         {L"C:\\Program Files\\slidebridge\\slidebridge-check.exe", L"D:\\game"}},
        {L"x  \t--report \"\"  a\"b c\"d ", {L"x", L"--report", L"", L"ab cd"}},
        {L"x --game C:\\games\\", {L"x", L"--game", L"C:\\games\\"}},
        {L"x \"unclosed folder", {L"x", L"unclosed folder"}},
    };
    for (const split_case& entry : cases)
        EXPECT_EQ(check::split_command_line(entry.line), entry.words);
}

}  // namespace

namespace {

std::string values_text(std::string_view ini) {
    std::string text;
    for (const check::ini_value& value : check::read_ini_values(ini))
        text += std::to_string(value.line) + " [" + value.section + "] " + value.key + "=" + value.value + "|";
    return text;
}

// The rules of Windows' profile functions, which the host reads the file
// with: the section and key names here are made up, as the host's are its own.
TEST(HostIni, ValuesAreReadAsTheProfileFunctionsGiveThem) {
    const struct {
        const char* ini;
        const char* values;
    } cases[] = {
        {"[io]\r\n  left = a.dll \r\nright=b.dll\r\n", "2 [io] left=a.dll|3 [io] right=b.dll|"},
        // Before the first section, in a comment, or without "=": no key.
        {"top=x.dll\n[s]\n; old=c.dll\n# other=d.dll\nnoequals.dll\n=e.dll\nk=f.dll",
         "7 [s] k=f.dll|"},
        // One pair of quotes goes; an unpaired quote stays.
        {"[s]\na=\"my io.dll\"\nb='x.dll'\nc=\"y.dll\nd=", "2 [s] a=my io.dll|3 [s] b=x.dll|4 [s] c=\"y.dll|5 [s] d=|"},
        // The first of two equal keys, and the first section of a name, in any case.
        {"[s]\nP=a.dll\np=b.dll\n[S]\nq=c.dll\n[t]\nq=d.dll", "2 [s] P=a.dll|7 [t] q=d.dll|"},
        {"\xEF\xBB\xBF[s]\nk=v.dll", "2 [s] k=v.dll|"},
        {"", ""},
    };
    for (const auto& test : cases) EXPECT_EQ(values_text(test.ini), test.values) << test.ini;
}

TEST(HostIni, DllValuesResolveAgainstTheGamesFolder) {
    EXPECT_TRUE(check::names_dll("io.DLL"));
    for (const char* value : {"io.dll.old", ".dll", "io", "io.dll;"}) EXPECT_FALSE(check::names_dll(value)) << value;
    const struct {
        const char* value;
        const char* path;
    } cases[] = {
        {"a.dll", "C:\\game\\a.dll"},
        {".\\a.dll", "C:\\game\\a.dll"},
        {"sub/a.dll", "C:\\game\\sub\\a.dll"},
        {"D:\\io\\a.dll", "D:\\io\\a.dll"},
        {"\\\\server\\share\\a.dll", "\\\\server\\share\\a.dll"},
        {"\\io\\a.dll", "C:\\io\\a.dll"},
    };
    for (const auto& test : cases) EXPECT_EQ(check::resolve_dll_path("C:\\game\\", test.value), test.path) << test.value;
    EXPECT_EQ(check::file_name_of("C:\\game\\sub/a.dll"), "a.dll");
}

}  // namespace
