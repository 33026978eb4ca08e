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
// are printed beside the floors (printout.h). With --compare-prefix P the
// DLL P<the variant's x86 file name> from this folder runs as many rounds,
// each beside one of the tree's (the two in turn, the order alternating),
// and is printed beside them under --compare-name. --load idle or busy says
// how busy the cores are, which decides the targets; --condition names how
// busy the machine was for the printout; --summary appends the run's
// headline figures to a file. --cores names the Linux cores it is pinned
// to, whose busy time less its own and its wineserver's each round gives as
// other programs' share.
//
// CPU time comes from Linux schedstat with --linux-pid (this process's Linux
// pid) and --server-pid (its wineserver's), which scripts/bench passes
// (cpu_readings.h).
//
// Not a test: it prints figures and exits 0 whenever it could measure.

#include <windows.h>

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
                 "                     [--linux-pid P] [--server-pid S] [--condition TEXT] [--summary FILE]\n"
                 "                     [--load idle|busy] [--compare-prefix P --compare-name TEXT] [--cores LIST]\n");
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
    std::wstring dll_prefix, compare_prefix;  // the round's DLL; the DLL measured beside the tree's
    std::string compare_name, load;
};

std::wstring wide(const char* text) {
    const std::string narrow = text;
    return std::wstring(narrow.begin(), narrow.end());
}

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
            a.result_file = wide(argv[++i]);
        } else if (std::strcmp(argv[i], "--dll-prefix") == 0 && has_value) {
            a.dll_prefix = wide(argv[++i]);
        } else if (std::strcmp(argv[i], "--compare-prefix") == 0 && has_value) {
            a.compare_prefix = wide(argv[++i]);
        } else if (std::strcmp(argv[i], "--compare-name") == 0 && has_value) {
            a.compare_name = argv[++i];
        } else if (std::strcmp(argv[i], "--load") == 0 && has_value) {
            a.load = argv[++i];
        } else if (std::strcmp(argv[i], "--cores") == 0 && has_value) {
            bench_cores = argv[++i];
        } else if (std::strcmp(argv[i], "--condition") == 0 && has_value) {
            a.condition = argv[++i];
        } else if (std::strcmp(argv[i], "--summary") == 0 && has_value) {
            a.summary = argv[++i];
        } else {
            return false;
        }
    }
    // The record array holds about two minutes of callbacks.
    const bool load_known = a.load.empty() || a.load == "idle" || a.load == "busy";
    return slidebridge::is_variant(a.variant) && a.seconds > 0 && a.seconds <= 100 && load_known;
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
    if (a.library_run) return library_run_main(a.variant, a.seconds, a.token, a.result_file.c_str(), a.dll_prefix);

    bench_run run;
    run.variant = a.variant;
    run.condition = a.condition;
    run.load = a.load;
    run.cpu_source = take_pids(a);
    const bool comparing = !a.compare_prefix.empty();
    if (comparing) {
        run.compare_name = a.compare_name.empty() ? std::string("the other DLLs") : a.compare_name;
        const std::wstring dll = round_dll(a.variant, a.compare_prefix);
        if (GetFileAttributesW(dll.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::fprintf(stderr, "latency_bench: no %ls to compare with\n", dll.c_str());
            return 1;
        }
    }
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
    // the library never loaded in this process. The two DLLs' rounds run in
    // turn, each first every other time.
    run.floor_turns = std::clamp(static_cast<std::size_t>(a.seconds * 1000 / 12), std::size_t{300}, std::size_t{5000});
    run.round_seconds = a.seconds / library_rounds;
    run.sets.push_back(run_floor_set(run.floor_turns));
    for (int r = 1; r <= library_rounds; ++r) {
        for (int turn = 0; turn < (comparing ? 2 : 1); ++turn) {
            const bool other = comparing && (turn == 0) == (r % 2 == 0);
            library_round round = library_round_in_child(a.variant, run.round_seconds, r,
                                                         other ? a.compare_prefix : std::wstring());
            if (!round.ok) {
                std::fprintf(stderr, "latency_bench: round %d%s: %s\n", r, other ? " (compared DLL)" : "", round.error);
                return 1;
            }
            (other ? run.compared : run.rounds).push_back(round);
        }
        run.sets.push_back(run_floor_set(run.floor_turns));
    }
    print_run(run);
    if (a.summary != nullptr) append_summary(run, a.summary);
    return 0;
}
