// Latency, cadence and cost of the slider path, measured end to end under
// the simulated controller: the sim streams pattern reports (report N marks
// its own sequence number in the touch cells) at 1 kHz into the shared
// block, the library's slider thread decodes the block every cycle and calls
// our callback, and the callback records which report it saw and when.
//
// One run measures one protocol variant (--variant N) for --seconds
// seconds (default 12): the floors (floors.h) before the first library
// round, between the rounds and after the last, and three rounds of the
// library (rounds.h), each in a process of its own; the library's figures
// are printed beside the floors (printout.h). --condition names how busy the
// machine was for the printout; --summary appends the run's headline
// figures to a file.
//
// CPU time comes from Linux schedstat with --linux-pid (this process's Linux
// pid) and --server-pid (its wineserver's), which scripts/bench passes
// (cpu_readings.h).
//
// Not a test: it prints figures and exits 0 whenever it could measure.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backends/variants.h"
#include "bench_clock.h"
#include "cpu_readings.h"
#include "floors.h"
#include "printout.h"
#include "rounds.h"
#include "sim_loading.h"
#include "stats.h"

using namespace latency_bench;

namespace {

constexpr int library_rounds = 3;

int usage() {
    std::fprintf(stderr,
                 "usage: latency_bench --variant N [--seconds N (at most 100, default 12)]\n"
                 "                     [--linux-pid P] [--server-pid S] [--condition TEXT] [--summary FILE]\n");
    return 2;
}

struct arguments {
    int variant = 0;
    double seconds = 12;
    int linux_pid = 0, server_pid = 0;
    bool library_run = false;
    const char* token = "";
    std::wstring result_file;
    std::string condition;
    const char* summary = nullptr;
};

bool parse(int argc, char** argv, arguments& a) {
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--variant") == 0 && has_value) {
            a.variant = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && has_value) {
            a.seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--linux-pid") == 0 && has_value) {
            a.linux_pid = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--server-pid") == 0 && has_value) {
            a.server_pid = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--library-run") == 0) {
            a.library_run = true;  // one round, started by this program itself
        } else if (std::strcmp(argv[i], "--token") == 0 && has_value) {
            a.token = argv[++i];
        } else if (std::strcmp(argv[i], "--result-file") == 0 && has_value) {
            const std::string path = argv[++i];
            a.result_file.assign(path.begin(), path.end());
        } else if (std::strcmp(argv[i], "--condition") == 0 && has_value) {
            a.condition = argv[++i];
        } else if (std::strcmp(argv[i], "--summary") == 0 && has_value) {
            a.summary = argv[++i];
        } else {
            return false;
        }
    }
    // The record array holds about two minutes of callbacks.
    return slidebridge::is_variant(a.variant) && a.seconds > 0 && a.seconds <= 100;
}

// Takes the pids that are what they claim to be; says where the CPU
// figures come from.
std::string take_pids(const arguments& a) {
    std::string source = "floors' thread CPU from GetThreadTimes (Wine counts it in 10 ms ticks)";
    if (a.linux_pid != 0) {
        if (linux_process_runs(a.linux_pid, "latency_bench")) {
            linux_pid = a.linux_pid;
            source = "floors' thread CPU from Linux schedstat (ns)";
        } else {
            source += "; --linux-pid " + std::to_string(a.linux_pid) + " is not this program";
        }
    }
    if (server_pid != 0) return source + fmt("; wineserver CPU from Linux schedstat of pid %d", server_pid);
    return source + (a.server_pid != 0 ? fmt("; --server-pid %d is not a wineserver", a.server_pid)
                                       : std::string("; wineserver CPU not known (no --server-pid)"));
}

}  // namespace

int main(int argc, char** argv) {
    arguments a;
    if (!parse(argc, argv, a)) return usage();
    if (a.server_pid != 0 && linux_process_runs(a.server_pid, "wineserver")) server_pid = a.server_pid;
    if (a.library_run) return library_run_main(a.variant, a.seconds, a.token, a.result_file.c_str());

    bench_run run;
    run.variant = a.variant;
    run.condition = a.condition;
    run.cpu_source = take_pids(a);
    std::string error;
    if (!load_sim(error)) {
        std::fprintf(stderr, "latency_bench: %s\n", error.c_str());
        return 1;
    }
    if (!configure_stream(a.variant)) {
        std::fprintf(stderr, "latency_bench: the sim rejected the stream settings\n");
        return 1;
    }

    // Floors before the first round, between rounds and after the last, with
    // the library never loaded in this process.
    run.floor_turns = std::clamp(static_cast<std::size_t>(a.seconds * 1000 / 12), std::size_t{300}, std::size_t{5000});
    run.round_seconds = a.seconds / library_rounds;
    run.sets.push_back(run_floor_set(run.floor_turns));
    for (int r = 1; r <= library_rounds; ++r) {
        library_round round = library_round_in_child(a.variant, run.round_seconds, r);
        if (!round.ok) {
            std::fprintf(stderr, "latency_bench: round %d: %s\n", r, round.error);
            return 1;
        }
        run.rounds.push_back(round);
        run.sets.push_back(run_floor_set(run.floor_turns));
    }
    print_run(run);
    if (a.summary != nullptr) append_summary(run, a.summary);
    return 0;
}
