/*
 * Turns the filter variable's text into a list of directives and answers, record by record,
 * whether a level and a message pass. The text is cut at '/' and ',' and '=' into views of the
 * caller's buffer, and names and the message filter are copied into strings before they are
 * stored. Building merges the parsed directives with the defaults and sorts them, and the level
 * decision relies on that order. Nothing is kept between calls, so all state lives in the filter
 * passed in.
 */
#include "log/log_filter.h"

#include <algorithm>
#include <array>

#include "log/record_texts.h"

namespace slidebridge {
namespace {

// The filter variable's value is UTF-8 text, so white space means every
// White_Space code point, not only the ASCII ones.
constexpr std::array<std::string_view, 19> wide_white_space = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Byte length of the white-space code point at the front (or back) of the
// text, 0 when there is none.
std::size_t leading_white_space(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_white_space(text.front())) return 1;
    for (std::string_view space : wide_white_space)
        if (text.starts_with(space)) return space.size();
    return 0;
}

std::size_t trailing_white_space(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_white_space(text.back())) return 1;
    for (std::string_view space : wide_white_space)
        if (text.ends_with(space)) return space.size();
    return 0;
}

// Each pass removes one whole code point, so mixed ASCII and wide spaces go too. Text of nothing
// but white space ends up empty, which stops both loops.
std::string_view trim(std::string_view text) {
    while (std::size_t n = leading_white_space(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
    return text;
}

// Gives one part more than there are separators, so empty text yields one empty part and parts[0]
// always exists. The parts point into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Texts of different length are never equal, so "information" is not taken for "info".
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Level names only; numbers are not levels here.
std::optional<log_level> parse_log_level(std::string_view text) {
    constexpr std::array<std::pair<std::string_view, log_level>, 6> names = {{
        {"off", log_level::off},
        {"error", log_level::error},
        {"warn", log_level::warn},
        {"info", log_level::info},
        {"debug", log_level::debug},
        {"trace", log_level::trace},
    }};
    for (auto [name, level] : names)
        if (equal_ignoring_ascii_case(text, name)) return level;
    return std::nullopt;
}

// The warning reaches the sink in one call. For the piece "a=loud" it reads: warning: invalid
// logging spec 'loud', ignoring it. The buffer is gone after the call, so a sink must not keep the
// pointer.
void warn_ignored(log_warning_sink warn, std::string_view ignored, std::string_view reason) {
    if (warn == nullptr) return;
    std::string text = record_text::invalid_log_spec;
    text += ignored;
    text += "', ignoring it";
    text += reason;
    text += '\n';
    warn(text.data(), text.size());
}

}  // namespace

log_filter parse_log_filter(std::string_view value, log_warning_sink warn) {
    log_filter parsed;
    std::vector<std::string_view> parts = split(value, '/');
    if (parts.size() > 2) {
        warn_ignored(warn, value, " (too many '/'s)");
        return parsed;
    }
    // A '/' with nothing after it still sets a filter, an empty one, which every message contains.
    if (parts.size() == 2) parsed.message_filter = std::string(parts[1]);

    for (std::string_view raw_piece : split(parts[0], ',')) {
        std::string_view piece = trim(raw_piece);
        if (piece.empty()) continue;
        std::vector<std::string_view> halves = split(piece, '=');
        if (halves.size() == 1) {
            // A piece without '=' is a level for all targets if it reads as one, otherwise a
            // target name at trace: "debug" is the former, "3" the latter.
            if (std::optional<log_level> level = parse_log_level(piece))
                parsed.directives.push_back({std::nullopt, *level});
            else
                parsed.directives.push_back({std::string(piece), log_level::trace});
            continue;
        }
        if (halves.size() > 2) {
            warn_ignored(warn, piece, "");
            continue;
        }
        std::string_view level_text = trim(halves[1]);
        // "slidebridge=" names no level and so means trace, the same as the bare name.
        if (level_text.empty()) {
            parsed.directives.push_back({std::string(halves[0]), log_level::trace});
        } else if (std::optional<log_level> level = parse_log_level(level_text)) {
            parsed.directives.push_back({std::string(halves[0]), *level});
        } else {
            warn_ignored(warn, level_text, "");
        }
    }
    return parsed;
}

// Two directives without a name count as the same name. A replaced directive keeps its place in
// the list.
void insert_log_directive(std::vector<log_directive>& directives, log_directive directive) {
    auto same_name = std::ranges::find(directives, directive.name, &log_directive::name);
    if (same_name != directives.end())
        *same_name = std::move(directive);
    else
        directives.push_back(std::move(directive));
}

log_filter build_log_filter(std::optional<std::string_view> value, log_warning_sink warn) {
    log_filter filter;
    auto apply_value = [&] {
        if (!value) return;
        log_filter parsed = parse_log_filter(*value, warn);
        for (log_directive& directive : parsed.directives) insert_log_directive(filter.directives, std::move(directive));
        filter.message_filter = std::move(parsed.message_filter);
    };

    apply_value();
    // Replaces a nameless level from the first pass; the second pass puts it back. With "warn" the
    // nameless directive goes warn, error, warn; with no value it stays error.
    insert_log_directive(filter.directives, {std::nullopt, log_level::error});
    // No record of this library has this target: the directive lets none of
    // them through, it only lifts the maximum level.
    insert_log_directive(filter.directives, {"tapdeck", log_level::info});
    apply_value();

    if (filter.directives.empty()) filter.directives.push_back({std::nullopt, log_level::error});
    // A nameless directive sorts as length 0, so the backward search reaches it after every longer
    // name.
    std::ranges::stable_sort(filter.directives, std::less{},
                             [](const log_directive& d) { return d.name ? d.name->size() : 0; });
    return filter;
}

// With no value set the result is info, not error, because of the "tapdeck" directive.
log_level highest_log_level(const log_filter& filter) {
    int highest = static_cast<int>(log_level::off);
    for (const log_directive& directive : filter.directives)
        highest = std::max(highest, static_cast<int>(directive.level));
    return static_cast<log_level>(highest);
}

// The first match from the back decides, even when it refuses: with "debug,slidebridge=warn" an
// info record of slidebridge is dropped although the nameless directive would allow it.
bool log_level_enabled(const log_filter& filter, log_level level, std::string_view target) {
    for (auto it = filter.directives.rbegin(); it != filter.directives.rend(); ++it) {
        if (!it->name || target.starts_with(*it->name))
            return static_cast<int>(level) <= static_cast<int>(it->level);
    }
    return false;
}

bool log_message_passes(const log_filter& filter, std::string_view message) {
    return !filter.message_filter || message.find(*filter.message_filter) != std::string_view::npos;
}

std::string_view log_level_name(log_level level) {
    switch (level) {
    case log_level::error: return "ERROR";
    case log_level::warn: return "WARN";
    case log_level::info: return "INFO";
    case log_level::debug: return "DEBUG";
    case log_level::trace: return "TRACE";
    default: return {};
    }
}

}  // namespace slidebridge
