// The library's rounds of the latency benchmark.
#include "rounds.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backends/variants.h"
#include "bench_clock.h"
#include "cpu_readings.h"
#include "deliveries.h"
#include "host/chuni_io_host.h"
#include "host/process_threads.h"
#include "shared_block/shared_block.h"
#include "sim_loading.h"

namespace latency_bench {
namespace {

// ---- The host's callback ---------------------------------------------------

// What one callback saw. Written only by the slider thread; read by the main
// thread after chuni_io_slider_stop has joined it.
struct callback_record {
    long long entry_qpc;
    long long exit_qpc;
    unsigned pattern;  // the report's sequence number, from the cells
};

constexpr std::size_t max_records = 1 << 17;
callback_record records[max_records];
std::atomic<std::size_t> record_count{0};
std::atomic<DWORD> slider_thread_id{0};

// Records and returns: no printing, no allocation, no lock.
void record_callback(const std::uint8_t* cells) {
    const long long entry = qpc_now();
    std::size_t index = record_count.load(std::memory_order_relaxed);
    if (index == 0) slider_thread_id.store(GetCurrentThreadId(), std::memory_order_relaxed);
    if (index >= max_records) return;
    records[index].entry_qpc = entry;
    records[index].pattern = sim_pattern_from_cells(cells);
    records[index].exit_qpc = qpc_now();
    record_count.store(index + 1, std::memory_order_release);
}

// ---- Analysis --------------------------------------------------------------

struct slider_figures {
    spread latency_ms;          // reports a callback saw: landing to first sighting
    spread staleness_ms;        // every report: landing to the first callback that saw it or a newer one
    spread period_ms;
    spread callback_ms;
    spread report_interval_ms;
    std::size_t cycles_over_2ms = 0;
    std::size_t reports = 0;
    std::size_t unseen = 0;
    std::size_t unseen_runs_of_2 = 0;  // runs of two or more consecutive unseen reports
    std::size_t runs_in_long_cycles = 0;  // of those, the runs that fell in a cycle over 2 ms
    std::size_t longest_unseen_run = 0;
    std::size_t torn = 0;              // callbacks whose cells matched no report in the block then
    std::size_t frames_skipped = 0;    // frames the sim dropped because the reader was late
    std::size_t lost_deliveries = 0;   // reports whose time was not collected in time
    std::size_t callbacks = 0;
    // When the longest stalls began, in ms into the window, and how long
    // they lasted: callback cycles and report gaps over 2 ms.
    std::vector<std::pair<double, double>> long_cycles, long_gaps;
};

slider_figures analyse(long long window_start, long long window_end) {
    slider_figures f;
    const std::size_t count = record_count.load(std::memory_order_acquire);

    // Which report each callback saw, first sighting per report. A read that
    // overlaps the input thread's write can mix two reports: its number then
    // names a report not yet delivered, or goes backwards.
    std::vector<long long> first_seen(deliveries.size(), 0);
    std::vector<const callback_record*> valid;
    std::vector<double> periods, callback_times;
    unsigned last_valid = 0;
    long long previous_entry = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const callback_record& r = records[i];
        const bool in_window = r.entry_qpc >= window_start && r.entry_qpc <= window_end;
        if (in_window) {
            ++f.callbacks;
            if (previous_entry >= window_start) {
                const double period = to_ms(r.entry_qpc - previous_entry);
                periods.push_back(period);
                if (period > 2.0) f.long_cycles.push_back({to_ms(previous_entry - window_start), period});
            }
            callback_times.push_back(to_ms(r.exit_qpc - r.entry_qpc));
        }
        previous_entry = r.entry_qpc;
        const bool known = r.pattern < deliveries.size() && deliveries[r.pattern] > 0;
        if (!known || deliveries[r.pattern] > r.entry_qpc || r.pattern < last_valid) {
            if (in_window) ++f.torn;
            continue;
        }
        last_valid = r.pattern;
        valid.push_back(&r);
        if (first_seen[r.pattern] == 0) first_seen[r.pattern] = r.entry_qpc;
    }

    // Reports that landed in the window, leaving its last 10 ms for their
    // first sighting.
    std::vector<double> latencies, staleness, intervals;
    std::size_t next_valid = 0;
    const long long last_landing = window_end - from_ms(10);
    std::size_t run = 0;
    long long previous_delivery = 0, first_landing = 0, final_landing = 0;
    for (std::size_t sequence = 1; sequence < deliveries.size(); ++sequence) {
        const long long landed = deliveries[sequence];
        if (landed < 0) {
            ++f.lost_deliveries;
            previous_delivery = 0;
            continue;
        }
        if (landed < window_start || landed > last_landing) {
            previous_delivery = landed;
            continue;
        }
        ++f.reports;
        if (first_landing == 0) first_landing = landed;
        final_landing = landed;
        if (previous_delivery > 0) {
            const double interval = to_ms(landed - previous_delivery);
            intervals.push_back(interval);
            if (interval > 2.0) f.long_gaps.push_back({to_ms(previous_delivery - window_start), interval});
        }
        previous_delivery = landed;
        // Sightings only move forward, so the first one at or past this
        // report is found by walking on from the previous report's.
        while (next_valid < valid.size() && valid[next_valid]->pattern < sequence) ++next_valid;
        if (next_valid < valid.size()) staleness.push_back(to_ms(valid[next_valid]->entry_qpc - landed));
        if (first_seen[sequence] != 0) {
            latencies.push_back(to_ms(first_seen[sequence] - landed));
            run = 0;
        } else {
            ++f.unseen;
            ++run;
            if (run == 2) {
                ++f.unseen_runs_of_2;
                // The cycle the run fell in ends at the first sighting past it.
                if (next_valid < valid.size() && valid[next_valid] > records &&
                    to_ms(valid[next_valid]->entry_qpc - (valid[next_valid] - 1)->entry_qpc) > 2.0)
                    ++f.runs_in_long_cycles;
            }
            f.longest_unseen_run = std::max(f.longest_unseen_run, run);
        }
    }

    // Reports land on a 1 ms grid, each a little after its frame is due:
    // the frames between the first and the last that got no report.
    if (f.reports > 1) {
        long long frames = std::llround(to_ms(final_landing - first_landing));
        if (frames + 1 > static_cast<long long>(f.reports))
            f.frames_skipped = static_cast<std::size_t>(frames + 1 - static_cast<long long>(f.reports));
    }
    f.latency_ms = spread_of(latencies);
    f.staleness_ms = spread_of(staleness);
    f.period_ms = spread_of(periods);
    f.cycles_over_2ms = count_above(periods, 2.0);
    f.callback_ms = spread_of(callback_times);
    f.report_interval_ms = spread_of(intervals);
    return f;
}

// The bare Sleep(1) loop that runs beside the library: the end of each turn.
struct reference_loop {
    std::vector<long long> ends;
    std::atomic<bool> running{true};
};

DWORD WINAPI reference_thread(void* parameter) {
    auto& loop = *static_cast<reference_loop*>(parameter);
    while (loop.running.load(std::memory_order_relaxed)) {
        Sleep(1);
        if (loop.ends.size() < loop.ends.capacity()) loop.ends.push_back(qpc_now());
    }
    return 0;
}

}  // namespace

library_round run_library(int variant, double seconds) {
    library_round round;
    auto fail = [&](const std::string& text) {
        std::snprintf(round.error, sizeof round.error, "%s", text.c_str());
        return round;
    };
    std::string error;
    if (!load_sim(error)) return fail(error);
    if (!configure_stream(variant)) return fail("the sim rejected the stream settings");

    std::string cpu_source = linux_pid != 0 ? "thread CPU from Linux schedstat (ns)"
                                            : "thread CPU from GetThreadTimes (Wine counts it in 10 ms ticks)";
    cpu_source += server_pid != 0 ? "; wineserver CPU from Linux schedstat" : "; wineserver CPU not known";

    // A temporary folder of our own, so the block is created afresh with the
    // variant's report length.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"slidebridge-latency-bench";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::string_view block_name = slidebridge::shared_block_identifier;
    DeleteFileW((folder + L"\\slidebridge\\" + std::wstring(block_name.begin(), block_name.end())).c_str());
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());

    deliveries.assign(1, 0);
    deliveries.reserve(static_cast<std::size_t>((seconds + 5) * 1000));
    const std::vector<DWORD> threads_before_init = host::process_thread_ids();
    const std::vector<int> tasks_before_init = linux_tasks();

    const std::wstring dll = host::program_folder() + slidebridge::dll_file_name(variant, slidebridge::word_size::x86);
    host::chuni_io io = host::load_chuni_io(dll, error);
    if (io.module == nullptr) return fail(error);
    if (std::int32_t status = io.slider_init(); status != 0)
        return fail(fmt("chuni_io_slider_init returned 0x%08lx", static_cast<unsigned long>(status)));
    Sleep(100);
    const std::vector<DWORD> input_threads = threads_not_in(host::process_thread_ids(), threads_before_init);
    const std::vector<int> tasks_before_start = linux_tasks();
    const int input_task = one_new_task(tasks_before_init, tasks_before_start);

    io.slider_start(record_callback);
    const long long started = qpc_now();
    wait_collecting(started + from_ms(500));  // warm-up
    const DWORD slider_thread_id_now = slider_thread_id.load(std::memory_order_relaxed);
    if (slider_thread_id_now == 0 || input_threads.size() != 1)
        return fail(fmt("expected one input thread and a running slider thread, found %zu and %s",
                        input_threads.size(), slider_thread_id_now ? "one" : "none"));
    const thread_ref input_thread{input_threads[0], input_task};
    const thread_ref slider_thread{slider_thread_id_now, one_new_task(tasks_before_start, linux_tasks())};
    if (linux_pid != 0 && (input_thread.task == 0 || slider_thread.task == 0))
        cpu_source += "; the library's threads' Linux tasks not found: their CPU from GetThreadTimes";

    reference_loop reference;
    reference.ends.reserve(static_cast<std::size_t>((seconds + 2) * 1100));
    const std::vector<int> tasks_before_reference = linux_tasks();
    DWORD reference_id = 0;
    HANDLE reference_handle = CreateThread(nullptr, 0, reference_thread, &reference, 0, &reference_id);
    if (reference_handle == nullptr) return fail("cannot start the reference loop's thread");
    const thread_ref reference_ref{reference_id, one_new_task(tasks_before_reference, linux_tasks())};
    wait_collecting(qpc_now() + from_ms(200));

    const long long window_start = qpc_now();
    const long long slider_cpu_start = thread_cpu_ns(slider_thread);
    const long long input_cpu_start = thread_cpu_ns(input_thread);
    const long long reference_cpu_start = thread_cpu_ns(reference_ref);
    const long long server_cpu_start = server_cpu_ns();
    wait_collecting(window_start + from_ms(seconds * 1000));
    const long long window_end = qpc_now();
    const long long slider_cpu_end = thread_cpu_ns(slider_thread);
    const long long input_cpu_end = thread_cpu_ns(input_thread);
    const long long reference_cpu_end = thread_cpu_ns(reference_ref);
    const long long server_cpu_end = server_cpu_ns();
    wait_collecting(window_end + from_ms(50));  // late reports get their first sighting
    reference.running.store(false);
    WaitForSingleObject(reference_handle, INFINITE);
    CloseHandle(reference_handle);
    io.slider_stop();
    collect_deliveries();

    const slider_figures f = analyse(window_start, window_end);
    const long long window = window_end - window_start;
    round.window_s = to_ms(window) / 1000.0;
    round.reports = f.reports;
    round.callbacks = f.callbacks;
    round.latency_ms = f.latency_ms;
    round.staleness_ms = f.staleness_ms;
    round.period_ms = f.period_ms;
    round.callback_ms = f.callback_ms;
    round.report_interval_ms = f.report_interval_ms;
    round.cycles_over_2ms = f.cycles_over_2ms;
    round.unseen = f.unseen;
    round.unseen_runs_of_2 = f.unseen_runs_of_2;
    round.runs_in_long_cycles = f.runs_in_long_cycles;
    round.torn = f.torn;
    round.frames_skipped = f.frames_skipped;
    round.lost_deliveries = f.lost_deliveries;
    round.slider_cpu = core_percent(slider_cpu_start, slider_cpu_end, window);
    round.input_cpu = core_percent(input_cpu_start, input_cpu_end, window);
    round.server_cpu = core_percent(server_cpu_start, server_cpu_end, window);
    round.reference_cpu = core_percent(reference_cpu_start, reference_cpu_end, window);
    std::vector<double> reference_periods;
    long long previous_end = 0;
    for (long long end : reference.ends) {
        if (end < window_start || end > window_end) {
            previous_end = end;
            continue;
        }
        ++round.reference_turns;
        if (previous_end >= window_start) reference_periods.push_back(to_ms(end - previous_end));
        previous_end = end;
    }
    round.reference_period_ms = spread_of(reference_periods);
    for (const auto& [at, ms] : f.long_cycles)
        if (round.long_cycle_count < 8) round.long_cycles[round.long_cycle_count++] = {at, ms};
    round.long_gap_total = f.long_gaps.size();
    for (const auto& [at, ms] : f.long_gaps)
        if (round.long_gap_count < 8) round.long_gaps[round.long_gap_count++] = {at, ms};
    std::snprintf(round.cpu_source, sizeof round.cpu_source, "%s", cpu_source.c_str());
    round.ok = 1;
    return round;
}

int library_run_main(int variant, double seconds, const char* token, const wchar_t* result_file) {
    if (std::strcmp(token, "-") != 0) linux_pid = linux_process_with(token);
    const library_round round = run_library(variant, seconds);
    HANDLE file = CreateFileW(result_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, &round, sizeof round, &written, nullptr);
    CloseHandle(file);
    return ok && written == sizeof round ? 0 : 1;
}

library_round library_round_in_child(int variant, double seconds, int round_number) {
    library_round round;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring result_file = std::wstring(temp) + L"slidebridge-latency-bench-round.bin";
    DeleteFileW(result_file.c_str());
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // The round finds its Linux task by the token, where this program knows its own.
    const std::string token =
        linux_pid != 0 ? fmt("lbround-%lu-%d", static_cast<unsigned long>(GetCurrentProcessId()), round_number) : "-";
    std::wstring command = L"\"" + std::wstring(program) + L"\" --token " + std::wstring(token.begin(), token.end()) +
                           L" --library-run --variant " + std::to_wstring(variant) + L" --seconds " +
                           std::to_wstring(seconds) + L" --server-pid " + std::to_wstring(server_pid) +
                           L" --result-file \"" + result_file + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::snprintf(round.error, sizeof round.error, "cannot start the library round, os error %lu",
                      static_cast<unsigned long>(GetLastError()));
        return round;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    HANDLE file = CreateFileW(result_file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD got = 0;
    if (file == INVALID_HANDLE_VALUE || !ReadFile(file, &round, sizeof round, &got, nullptr) || got != sizeof round) {
        round = library_round{};
        std::snprintf(round.error, sizeof round.error, "the library round wrote no figures");
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileW(result_file.c_str());
    return round;
}

}  // namespace latency_bench
