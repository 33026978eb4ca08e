// The logger's filter: directives and message filter from the filter
// variable's value, and the decision whether a record passes. Pure code;
// warnings about a bad value go to the sink the caller gives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace slidebridge {

// Applies to records whose target begins with the name (byte-wise,
// case-sensitive); without a name it applies to every record.
struct log_directive {
    std::optional<std::string> name;
    log_level level = log_level::off;

    bool operator==(const log_directive&) const = default;
};

struct log_filter {
    std::vector<log_directive> directives;
    std::optional<std::string> message_filter;  // a record's message must contain it
};

// Receives the text of a warning, line feed included.
using log_warning_sink = void (*)(const char* data, std::size_t size);

// The directives (in the order written) and the message filter that one
// value asks for. Bad pieces are skipped with a warning each; a value with
// more than one "/" yields nothing.
log_filter parse_log_filter(std::string_view value, log_warning_sink warn);

// Puts the directive in place of the one with the same name, or appends it.
void insert_log_directive(std::vector<log_directive>& directives, log_directive directive);

// The logger's filter: the value's directives, the built-in defaults, the
// value again so its settings win, then sorted by name length, shortest
// first. The value is nothing when the variable is unset.
log_filter build_log_filter(std::optional<std::string_view> value, log_warning_sink warn);

// The highest level of any directive; off when there is none.
log_level highest_log_level(const log_filter& filter);

// Whether the longest directive that applies to the target lets the level
// through. Expects the directives sorted as build_log_filter leaves them.
bool log_level_enabled(const log_filter& filter, log_level level, std::string_view target);

// Whether the formatted message contains the message filter, if there is one.
bool log_message_passes(const log_filter& filter, std::string_view message);

// The name a record line shows for the level; empty for off and for values
// that are not a level.
std::string_view log_level_name(log_level level);

}  // namespace slidebridge
