// The library's logger: set up once on process attach from SLIDEBRIDGE_LOG,
// used from every thread. Records above the maximum level cost one
// comparison; nothing is formatted for them.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

namespace slidebridge {

enum class log_level : int { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// The environment variable that holds the log filter.
inline constexpr const char* log_filter_variable = "SLIDEBRIDGE_LOG";

// Highest level any directive lets through; off until the logger is set up.
extern std::atomic<int> log_max_level;

// Builds and installs the logger from the filter variable's value (nothing
// when unset or not valid text). Warnings about the value go to standard
// error. Runs once per process; later calls do nothing.
void setup_logging(std::optional<std::string_view> filter_value);

// Formats and writes one record with target "slidebridge" if the filter
// lets it through. Never fails towards the caller.
void write_log_record(log_level level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace slidebridge

#define SLIDEBRIDGE_LOG_AT(level, ...)                                                         \
    do {                                                                                       \
        if (static_cast<int>(level) <= ::slidebridge::log_max_level.load(std::memory_order_relaxed)) \
            ::slidebridge::write_log_record(level, __VA_ARGS__);                               \
    } while (0)

#define LOG_ERROR(...) SLIDEBRIDGE_LOG_AT(::slidebridge::log_level::error, __VA_ARGS__)
#define LOG_INFO(...) SLIDEBRIDGE_LOG_AT(::slidebridge::log_level::info, __VA_ARGS__)
