// The library's rounds: each loads the x86 DLL in a process of its own,
// runs the slider for a while with a recording host callback beside a bare
// Sleep(1) loop, and measures from the callbacks and the sim's delivery
// times what reached the host and when.
//
// The library's input thread runs until its process ends, so each round of
// the library runs in a process of its own: this program started again with
// --library-run, which writes its figures to a file for the program that
// started it. That way the floors before and after it run without the
// library.
#pragma once

#include <cstddef>

#include "stats.h"

namespace latency_bench {

struct stall {
    double at_ms, ms;
};

// A round's figures, as written to the result file: plain data only.
struct library_round {
    int ok = 0;
    double window_s = 0;
    std::size_t reports = 0, callbacks = 0;
    spread latency_ms, staleness_ms, period_ms, callback_ms, report_interval_ms;
    std::size_t cycles_over_2ms = 0, unseen = 0, unseen_runs_of_2 = 0, runs_in_long_cycles = 0;
    std::size_t torn = 0, frames_skipped = 0, lost_deliveries = 0;
    double slider_cpu = -1, input_cpu = -1, server_cpu = -1;  // percent of one core over the window
    // The bare Sleep(1) loop on a thread of its own beside the library, over
    // the same window.
    std::size_t reference_turns = 0;
    spread reference_period_ms;
    double reference_cpu = -1;
    std::size_t long_cycle_count = 0, long_gap_count = 0, long_gap_total = 0;
    stall long_cycles[8], long_gaps[8];
    char cpu_source[300] = {};
    char error[200] = {};

    double callbacks_per_s() const { return window_s > 0 ? static_cast<double>(callbacks) / window_s : 0; }
    double reference_per_s() const { return window_s > 0 ? static_cast<double>(reference_turns) / window_s : 0; }
};

// The parent's side: starts this program for one round and reads its figures.
library_round library_round_in_child(int variant, double seconds, int round_number);

// The child's side (--library-run): runs one round and writes it to the
// result file; the process's exit code.
int library_run_main(int variant, double seconds, const char* token, const wchar_t* result_file);

// One round of the library in this process: loads it, runs the slider for
// the given seconds beside the reference loop, and measures.
library_round run_library(int variant, double seconds);

}  // namespace latency_bench
