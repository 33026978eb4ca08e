// The latency benchmark's printout: the goal and its targets, the library's
// rounds beside the floors, the floors, each round's stream and stalls, and
// one summary line per run for scripts/bench's side-by-side table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "floors.h"
#include "rounds.h"

namespace latency_bench {

// One run of the benchmark: its rounds and the floor sets measured before,
// between and after them.
struct bench_run {
    int variant = 0;
    std::string condition;  // how busy the machine was, as scripts/bench says
    std::string load;       // "idle", "busy" or empty (not said): decides the targets
    double round_seconds = 0;
    std::size_t floor_turns = 0;
    std::string cpu_source;
    std::vector<library_round> rounds;
    // The rounds of the DLL measured beside the tree's, in the same run, and
    // its name; empty when none was.
    std::vector<library_round> compared;
    std::string compare_name;
    std::vector<floor_set> sets;
};

void print_run(const bench_run& run);

// Appends the run's headline figures, one tab-separated line, to the file:
// scripts/bench prints them side by side for the conditions it ran.
void append_summary(const bench_run& run, const char* path);

}  // namespace latency_bench
