// The logger's filter: parsing the filter variable, building the filter
// from its defaults and the value, which records pass for the library's
// target, and the quoting of strings in records.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "log/log_filter.h"
#include "log/quoted.h"
#include "log_warnings.h"

namespace slidebridge {
void PrintTo(const log_directive& d, std::ostream* out) {
    *out << "{" << (d.name ? "'" + *d.name + "'" : std::string("none")) << ", " << static_cast<int>(d.level) << "}";
}
}  // namespace slidebridge

using namespace slidebridge;

namespace {

std::string warnings;
void capture_warning(const char* data, std::size_t size) { warnings.append(data, size); }

log_directive unnamed(log_level level) { return {std::nullopt, level}; }
log_directive named(std::string name, log_level level) { return {std::move(name), level}; }

// ---- Parsing one value -----------------------------------------------------

struct parse_case {
    std::string value;
    std::vector<log_directive> directives;
    std::optional<std::string> message_filter;
    std::string warning;
};

TEST(LogFilterParse, ValuesYieldDirectivesFilterAndWarnings) {
    using enum log_level;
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
    EXPECT_EQ(build_log_filter(std::nullopt, capture_warning).directives,
              (std::vector<log_directive>{unnamed(error), named("tapdeck", info)}));

    log_filter built = build_log_filter("xyz=trace,a=info,abc=warn,ab=debug,off,tapdeck=warn", capture_warning);
    EXPECT_EQ(built.directives, (std::vector<log_directive>{unnamed(off), named("a", info), named("ab", debug),
                                                            named("xyz", trace), named("abc", warn),
                                                            named("tapdeck", warn)}));
    EXPECT_EQ(highest_log_level(built), trace);
    EXPECT_EQ(warnings, "");
}

TEST(LogFilterBuild, EqualLengthNamesKeepTheirOrderAmongMany) {
    // Enough directives that an unstable sort would move equal keys.
    std::string value;
    std::vector<log_directive> long_names, short_names;
    for (int i = 0; i < 24; ++i) {
        std::string long_name = "n" + std::to_string(100 + (i * 7) % 24);
        std::string short_name = std::string(1, static_cast<char>('a' + i));
        log_level level = static_cast<log_level>(1 + i % 5);
        value += long_name + "=" + std::string(log_level_name(level)) + "," + short_name + ",";
        long_names.push_back(named(long_name, level));
        short_names.push_back(named(short_name, log_level::trace));
    }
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
    EXPECT_TRUE(log_level_enabled(built, log_level::debug, "slidebridge"));

    warnings.clear();
    built = build_log_filter("info/x/y", capture_warning);
    EXPECT_EQ(warnings, too_many_slashes_warning("info/x/y") + too_many_slashes_warning("info/x/y"));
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
    log_level max_level;
    log_level passes_up_to;  // off: nothing passes
};

TEST(LogFilterMatch, DirectivesDecideForTheLibrarysTarget) {
    using enum log_level;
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
        for (log_level level : {error, warn, info, debug, trace})
            EXPECT_EQ(log_level_enabled(built, level, "slidebridge"),
                      static_cast<int>(level) <= static_cast<int>(c.passes_up_to))
                << "level " << static_cast<int>(level);
    }
}

TEST(LogFilterMatch, NoApplicableDirectiveDropsTheRecord) {
    log_filter only_named{{named("other", log_level::trace)}, std::nullopt};
    EXPECT_FALSE(log_level_enabled(only_named, log_level::error, "slidebridge"));
    EXPECT_FALSE(log_level_enabled(log_filter{}, log_level::error, "slidebridge"));
}

TEST(LogFilterMatch, MessageFilterIsASubstringTest) {
    log_filter filter{{unnamed(log_level::info)}, std::string("thread")};
    EXPECT_TRUE(log_message_passes(filter, "Input thread started"));
    EXPECT_TRUE(log_message_passes(filter, "thread"));
    EXPECT_FALSE(log_message_passes(filter, "Input Thread started"));
    filter.message_filter = "";
    EXPECT_TRUE(log_message_passes(filter, ""));
    filter.message_filter.reset();
    EXPECT_TRUE(log_message_passes(filter, "anything"));
}

// ---- Quoted strings --------------------------------------------------------

TEST(Quoted, EscapesQuotesAndBackslashesOnly) {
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

}  // namespace
