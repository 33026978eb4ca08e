// The DLLs' output lines as the tool keeps them: the recent ones for the
// screen, every different one for the advice, all of them for the report;
// and what a log record line says.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace check {

struct log_entry {
    std::string side;  // "x86" or "x64"
    std::string line;  // as the DLL wrote it, without the line end
    unsigned repeats = 1;
};

struct log_history {
    std::deque<log_entry> recent;        // newest last; a repeat of the newest line only counts up
    std::vector<std::string> distinct;   // every different line once, for the advice (capped)
    std::deque<log_entry> all;           // every line, for the report file (capped, oldest dropped)
    unsigned lines = 0;    // every line added
    unsigned records = 0;
    unsigned errors = 0;
    unsigned led_failures = 0;           // "Could not write ... LED data" records
};

// Adds one output line of a DLL. Empty lines are dropped.
void add_log_line(log_history& history, std::string_view side, std::string_view line);

// Whether the line is an error record of the library.
bool is_error_record(std::string_view line);

// The message of a record line (what follows " -> "); empty for other lines.
std::string_view record_message(std::string_view line);

// Whether the history holds an error record whose message starts so.
bool has_error_record(const log_history& history, std::string_view message_start);

// Whether SLIDEBRIDGE_LOG's value lets every error record of the library
// through (the library's own filter rules decide).
bool shows_error_records(std::string_view log_filter_value);

}  // namespace check
