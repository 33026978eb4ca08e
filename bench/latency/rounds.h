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
#include <string>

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
    // Every frame slot due in the window, from its due time at the device to
    // the first callback that shows its report or a newer one; a slot that
    // no read took (it never landed) counts until a newer report is shown.
    spread due_ms;
    std::size_t slots = 0, slots_never_landed = 0;
    // The slots that landed: from due to landing in the block, and from the
    // later of due and the read's posting to landing (the sim's wait waking
    // late); reads posted after their slot was due (the input thread late).
    spread landing_ms, wake_ms;
    std::size_t posted_late = 0;
    // latency_ms: reports a callback saw, landing to first sighting;
    // staleness_ms: every report, landing to the first callback that shows
    // it or a newer one ("report to callback").
    spread latency_ms, staleness_ms, period_ms, callback_ms, report_interval_ms;
    std::size_t cycles_over_2ms = 0, unseen = 0, unseen_runs_of_2 = 0, runs_in_long_cycles = 0;
    std::size_t longest_unseen_run = 0;
    std::size_t torn = 0, lost_deliveries = 0;
    // Callbacks that show the same report as the callback before: the 1 ms
    // timeout's, while no new report came.
    std::size_t repeat_callbacks = 0;
    double slider_cpu = -1, input_cpu = -1, server_cpu = -1;  // percent of one core over the window
    // Other programs on the benchmark's cores over the window: their busy
    // time less this process's and the wineserver's, percent of one core.
    double others_cpu = -1;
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

// The DLL file of a round: `prefix` before the variant's x86 file name, in
// this program's folder (beside the simulated libusb-1.0.dll, which the
// library loads from its own folder).
std::wstring round_dll(int variant, const std::wstring& prefix);

// The parent's side: starts this program for one round with the DLL named
// by `prefix` and reads its figures.
library_round library_round_in_child(int variant, double seconds, int round_number, const std::wstring& prefix);

// The child's side (--library-run): runs one round and writes it to the
// result file; the process's exit code.
int library_run_main(int variant, double seconds, const char* token, const wchar_t* result_file,
                     const std::wstring& prefix);

// One round of the library in this process: loads it, runs the slider for
// the given seconds beside the reference loop, and measures.
library_round run_library(int variant, double seconds, const std::wstring& prefix);

}  // namespace latency_bench
