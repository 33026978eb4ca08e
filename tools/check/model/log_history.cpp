// The DLLs' output lines as the tool keeps them: counting, folding repeats and the recent ones.
#include "log_history.h"

#include <algorithm>
#include <string>

#include "log/log_filter.h"
#include "log/record_texts.h"
#include "words.h"

namespace check {
namespace {

constexpr std::size_t recent_log_lines = 8;
constexpr std::size_t distinct_log_lines = 64;
constexpr std::size_t report_log_lines = 400;

// A record line begins with its level's name and a space.
bool has_level(std::string_view line, slidebridge::log_level level) {
    std::string_view name = slidebridge::log_level_name(level);
    return line.size() > name.size() && line.starts_with(name) && line[name.size()] == ' ';
}

}  // namespace

bool is_error_record(std::string_view line) { return has_level(line, slidebridge::log_level::error); }

std::string_view record_message(std::string_view line) {
    constexpr std::string_view separator = slidebridge::record_text::message_separator;
    std::size_t arrow = line.find(separator);
    return arrow == std::string_view::npos ? std::string_view() : line.substr(arrow + separator.size());
}

bool has_error_record(const log_history& history, std::string_view message_start) {
    return std::any_of(history.distinct.begin(), history.distinct.end(), [&](const std::string& line) {
        return is_error_record(line) && record_message(line).starts_with(message_start);
    });
}

void add_log_line(log_history& history, std::string_view side, std::string_view line) {
    using slidebridge::log_level;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) return;
    // Kept as shown: no control character reaches a screen or the report.
    const std::string shown = escape_controls(line);
    line = shown;
    // Other lines (warnings about SLIDEBRIDGE_LOG) are shown but are no records.
    for (log_level level : {log_level::error, log_level::warn, log_level::info, log_level::debug, log_level::trace})
        if (has_level(line, level)) ++history.records;
    if (is_error_record(line)) ++history.errors;
    if (line.find(slidebridge::record_text::slider_led_failed) != std::string_view::npos ||
        line.find(slidebridge::record_text::rgb_led_failed) != std::string_view::npos)
        ++history.led_failures;
    ++history.lines;
    history.all.push_back({std::string(side), std::string(line), 1});
    if (history.all.size() > report_log_lines) history.all.pop_front();

    // A controller that keeps failing repeats one record many times a
    // second: one line with a count says the same and keeps the rest visible.
    if (!history.recent.empty() && history.recent.back().side == side && history.recent.back().line == line) {
        ++history.recent.back().repeats;
    } else {
        history.recent.push_back({std::string(side), std::string(line), 1});
        if (history.recent.size() > recent_log_lines) history.recent.pop_front();
    }
    if (history.distinct.size() < distinct_log_lines &&
        std::find(history.distinct.begin(), history.distinct.end(), line) == history.distinct.end())
        history.distinct.emplace_back(line);
}

bool shows_error_records(std::string_view log_filter_value) {
    slidebridge::log_filter filter =
        slidebridge::build_log_filter(log_filter_value, [](const char*, std::size_t) {});
    return slidebridge::log_level_enabled(filter, slidebridge::log_level::error, "slidebridge") &&
           !filter.message_filter;
}

}  // namespace check
