// What a log call costs on a hot path. A record above the maximum level
// must cost the one comparison in the LOG_* macro and nothing more; a record
// that passes that comparison but that no directive lets through pays for
// the directive walk; a record that is written pays for formatting and the
// outputs. The logger is the real one (src/log); its three outputs are
// counted here instead of written.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string_view>

#include "log/log.h"
#include "platform/platform.h"

namespace slidebridge {
// Built into log/log.cpp with SLIDEBRIDGE_LOG_TEST_HOOKS.
void reset_logging_for_tests();
}  // namespace slidebridge

namespace {

std::size_t debug_output_calls;
std::size_t stdout_bytes;

// Sets the logger up as DllMain would with the filter variable at `value`.
void set_up_logger(std::optional<std::string_view> value) {
    slidebridge::reset_logging_for_tests();
    slidebridge::setup_logging(value);
}

// The one comparison the macro makes, on an atomic of its own: what a
// filtered-out call should cost.
std::atomic<int> reference_level{static_cast<int>(slidebridge::log_level::error)};

void one_comparison(benchmark::State& state) {
    for (auto _ : state) {
        bool passes = static_cast<int>(slidebridge::log_level::info) <= reference_level.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(passes);
    }
}

// SLIDEBRIDGE_LOG=tapdeck=error: the maximum level is error, so an info
// record stops at the comparison.
void info_above_max_level(benchmark::State& state) {
    set_up_logger("tapdeck=error");
    for (auto _ : state) LOG_INFO("Input thread started");
    if (debug_output_calls != 0) state.SkipWithError("a filtered-out record reached the outputs");
}

// The variable unset: the built-in tapdeck=info directive raises the
// maximum level to info, so the record passes the comparison and is then
// turned away by the directive walk (slidebridge falls to the error default).
void info_rejected_by_target(benchmark::State& state) {
    set_up_logger(std::nullopt);
    for (auto _ : state) LOG_INFO("Input thread started");
    if (debug_output_calls != 0) state.SkipWithError("a rejected record reached the outputs");
}

// An error record with a formatted reason, written to both outputs.
void error_written(benchmark::State& state) {
    set_up_logger(std::nullopt);
    const std::size_t calls_before = debug_output_calls;
    for (auto _ : state) LOG_ERROR("Failed to read data from controller: %s", "Timeout");
    if (debug_output_calls == calls_before) state.SkipWithError("the error record was not written");
}

BENCHMARK(one_comparison)->Name("log/one_comparison_reference");
BENCHMARK(info_above_max_level)->Name("log/info_above_max_level");
BENCHMARK(info_rejected_by_target)->Name("log/info_rejected_by_target");
BENCHMARK(error_written)->Name("log/error_written");

}  // namespace

namespace slidebridge::platform {

void debug_output(const char*) { ++debug_output_calls; }

// A standard output that takes every line at once: the logger's writer
// thread is never started.
bool stdout_takes_at_once(std::size_t) { return true; }
std::expected<thread_handle, std::string> start_thread(thread_body, void*) { return std::unexpected("none here"); }
void detach_thread(thread_handle) {}

long write_stdout(const char*, std::size_t size) {
    stdout_bytes += size;
    return static_cast<long>(size);
}

void write_stderr(const char*, std::size_t) {}

}  // namespace slidebridge::platform

BENCHMARK_MAIN();
