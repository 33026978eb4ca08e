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

void add_stall(stall* stalls, std::size_t& count, double at_ms, double ms) {
    if (count < 8) stalls[count++] = {at_ms, ms};
}

// The callbacks whose cells name a report that had landed, in order, and
// each report's first sighting (0: never).
struct sightings {
    std::vector<const callback_record*> valid;
    std::vector<long long> first_seen;
};

// Which report each callback saw, and the callbacks' cadence over the
// window. A read that overlaps the input thread's write can mix two
// reports: its number then names a report not yet delivered, or goes
// backwards.
sightings analyse_callbacks(long long window_start, long long window_end, library_round& round) {
    sightings s;
    s.first_seen.assign(deliveries.size(), 0);
    std::vector<double> periods, callback_times;
    const std::size_t count = record_count.load(std::memory_order_acquire);
    unsigned last_valid = 0, previous_pattern = ~0u;
    long long previous_entry = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const callback_record& r = records[i];
        const bool in_window = r.entry_qpc >= window_start && r.entry_qpc <= window_end;
        if (in_window) {
            ++round.callbacks;
            if (r.pattern == previous_pattern) ++round.repeat_callbacks;
            if (previous_entry >= window_start) {
                const double period = to_ms(r.entry_qpc - previous_entry);
                periods.push_back(period);
                if (period > 2.0)
                    add_stall(round.long_cycles, round.long_cycle_count, to_ms(previous_entry - window_start), period);
            }
            callback_times.push_back(to_ms(r.exit_qpc - r.entry_qpc));
        }
        previous_entry = r.entry_qpc;
        previous_pattern = r.pattern;
        const bool known = r.pattern < deliveries.size() && deliveries[r.pattern] > 0;
        if (!known || deliveries[r.pattern] > r.entry_qpc || r.pattern < last_valid) {
            if (in_window) ++round.torn;
            continue;
        }
        last_valid = r.pattern;
        s.valid.push_back(&r);
        if (s.first_seen[r.pattern] == 0) s.first_seen[r.pattern] = r.entry_qpc;
    }
    round.period_ms = spread_of(periods);
    round.cycles_over_2ms = count_above(periods, 2.0);
    round.callback_ms = spread_of(callback_times);
    return s;
}

// Sightings only move forward, so the first one at or past a report is
// found by walking on from the previous report's: the index of the first
// valid callback that shows `sequence` or a newer report.
std::size_t first_showing(const sightings& s, std::size_t from, std::size_t sequence) {
    while (from < s.valid.size() && s.valid[from]->pattern < sequence) ++from;
    return from;
}

// Reports that landed in the window, leaving its last 10 ms for their first
// sighting: landing to first sighting, landing to the first callback that
// shows it or newer, the intervals between them and the runs unseen.
void analyse_reports(const sightings& s, long long window_start, long long window_end, library_round& round) {
    std::vector<double> latencies, staleness, intervals;
    const long long last_landing = window_end - from_ms(10);
    std::size_t next_valid = 0, run = 0;
    long long previous_delivery = 0;
    for (std::size_t sequence = 1; sequence < deliveries.size(); ++sequence) {
        const long long landed = deliveries[sequence];
        if (landed < 0) {
            ++round.lost_deliveries;
            previous_delivery = 0;
            continue;
        }
        const long long previous = previous_delivery;
        previous_delivery = landed;
        if (landed < window_start || landed > last_landing) continue;
        ++round.reports;
        if (previous > 0) {
            const double interval = to_ms(landed - previous);
            intervals.push_back(interval);
            if (interval > 2.0) {
                add_stall(round.long_gaps, round.long_gap_count, to_ms(previous - window_start), interval);
                ++round.long_gap_total;
            }
        }
        next_valid = first_showing(s, next_valid, sequence);
        if (next_valid < s.valid.size()) staleness.push_back(to_ms(s.valid[next_valid]->entry_qpc - landed));
        if (s.first_seen[sequence] != 0) {
            latencies.push_back(to_ms(s.first_seen[sequence] - landed));
            run = 0;
            continue;
        }
        ++round.unseen;
        if (++run == 2) {
            ++round.unseen_runs_of_2;
            // The cycle the run fell in ends at the first sighting past it.
            if (next_valid < s.valid.size() && s.valid[next_valid] > records &&
                to_ms(s.valid[next_valid]->entry_qpc - (s.valid[next_valid] - 1)->entry_qpc) > 2.0)
                ++round.runs_in_long_cycles;
        }
        round.longest_unseen_run = std::max(round.longest_unseen_run, run);
    }
    round.latency_ms = spread_of(latencies);
    round.staleness_ms = spread_of(staleness);
    round.report_interval_ms = spread_of(intervals);
}

// Every frame slot due in the window, leaving its last 10 ms: from its due
// time to the first callback that shows its report or a newer one. The
// slots between two reports' slots got no report (the reader was late for
// them, as on the bus); the later report is the first newer one.
void analyse_slots(const sightings& s, long long window_start, long long window_end, library_round& round) {
    std::vector<double> due_latencies, landing, wake;
    const long long slot_ticks = from_ms(1);
    const long long last_due = window_end - from_ms(10);
    std::size_t next_valid = 0;
    long long previous_frame = -1;  // -1: not known, after a lost delivery time
    for (std::size_t sequence = 1; sequence < deliveries.size(); ++sequence) {
        const delivery_slot& slot = slots[sequence];
        if (deliveries[sequence] < 0) {
            previous_frame = -1;
            continue;
        }
        const long long first = previous_frame < 0 ? slot.frame : previous_frame + 1;
        previous_frame = slot.frame;
        next_valid = first_showing(s, next_valid, sequence);
        if (next_valid >= s.valid.size()) continue;
        const long long shown = s.valid[next_valid]->entry_qpc;
        for (long long frame = first; frame <= slot.frame; ++frame) {
            const long long due = slot.due - (slot.frame - frame) * slot_ticks;
            if (due < window_start || due > last_due) continue;
            ++round.slots;
            if (frame != slot.frame) ++round.slots_never_landed;
            due_latencies.push_back(to_ms(shown - due));
        }
        if (slot.due >= window_start && slot.due <= last_due) {
            landing.push_back(to_ms(deliveries[sequence] - slot.due));
            wake.push_back(to_ms(deliveries[sequence] - std::max(slot.due, slot.posted)));
            if (slot.posted > slot.due) ++round.posted_late;
        }
    }
    round.due_ms = spread_of(due_latencies);
    round.landing_ms = spread_of(landing);
    round.wake_ms = spread_of(wake);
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

void analyse_reference(const reference_loop& reference, long long window_start, long long window_end,
                       library_round& round) {
    std::vector<double> periods;
    long long previous_end = 0;
    for (long long end : reference.ends) {
        if (end >= window_start && end <= window_end) {
            ++round.reference_turns;
            if (previous_end >= window_start) periods.push_back(to_ms(end - previous_end));
        }
        previous_end = end;
    }
    round.reference_period_ms = spread_of(periods);
}

// ---- One round ---------------------------------------------------------------

// A temporary folder of our own, so the block is created afresh with the
// variant's report length.
void use_fresh_block_folder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"slidebridge-latency-bench";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::string_view block_name = slidebridge::shared_block_identifier;
    DeleteFileW((folder + L"\\slidebridge\\" + std::wstring(block_name.begin(), block_name.end())).c_str());
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
}

// The library with its slider running and its two threads found.
struct running_library {
    host::chuni_io io;
    thread_ref input_thread, slider_thread;
};

// Loads the DLL, starts the slider, warms up and finds the threads; the
// error, or empty.
std::string start_library(const std::wstring& dll, running_library& library, std::string& cpu_source) {
    std::string error;
    const std::vector<DWORD> threads_before_init = host::process_thread_ids();
    const std::vector<int> tasks_before_init = linux_tasks();
    library.io = host::load_chuni_io(dll, error);
    if (library.io.module == nullptr) return error;
    if (std::int32_t status = library.io.slider_init(); status != 0)
        return fmt("chuni_io_slider_init returned 0x%08lx", static_cast<unsigned long>(status));
    Sleep(100);
    const std::vector<DWORD> input_threads = threads_not_in(host::process_thread_ids(), threads_before_init);
    const std::vector<int> tasks_before_start = linux_tasks();
    const int input_task = one_new_task(tasks_before_init, tasks_before_start);

    library.io.slider_start(record_callback);
    wait_collecting(qpc_now() + from_ms(500));  // warm-up
    const DWORD slider_id = slider_thread_id.load(std::memory_order_relaxed);
    if (slider_id == 0 || input_threads.size() != 1)
        return fmt("expected one input thread and a running slider thread, found %zu and %s", input_threads.size(),
                   slider_id ? "one" : "none");
    library.input_thread = {input_threads[0], input_task};
    library.slider_thread = {slider_id, one_new_task(tasks_before_start, linux_tasks())};
    if (linux_pid != 0 && (library.input_thread.task == 0 || library.slider_thread.task == 0))
        cpu_source += "; the library's threads' Linux tasks not found: their CPU from GetThreadTimes";
    return {};
}

// CPU time so far of the slider, input and reference threads, the server,
// this process and the benchmark's cores.
struct cpu_now {
    long long slider, input, reference, server, process, cores;
};

cpu_now read_cpu(const running_library& library, const thread_ref& reference) {
    return {thread_cpu_ns(library.slider_thread), thread_cpu_ns(library.input_thread), thread_cpu_ns(reference),
            server_cpu_ns(), process_cpu_ns(), cores_busy_ns()};
}

// The cores' busy time less this process's and the server's, percent of one core.
double others_percent(const cpu_now& start, const cpu_now& end, long long window) {
    const long long known[] = {start.server, start.process, start.cores, end.server, end.process, end.cores};
    for (long long value : known)
        if (value < 0) return -1;
    const long long others = (end.cores - start.cores) - (end.process - start.process) - (end.server - start.server);
    return std::max(0.0, core_percent(0, others, window));
}

}  // namespace

std::wstring round_dll(int variant, const std::wstring& prefix) {
    return host::program_folder() + prefix + slidebridge::dll_file_name(variant, slidebridge::word_size::x86);
}

library_round run_library(int variant, double seconds, const std::wstring& prefix) {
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
    use_fresh_block_folder();
    deliveries.assign(1, 0);
    slots.assign(1, {});
    deliveries.reserve(static_cast<std::size_t>((seconds + 5) * 1000));
    slots.reserve(deliveries.capacity());

    running_library library;
    error = start_library(round_dll(variant, prefix), library, cpu_source);
    if (!error.empty()) return fail(error);
    reference_loop reference;
    reference.ends.reserve(static_cast<std::size_t>((seconds + 2) * 1100));
    const std::vector<int> tasks_before_reference = linux_tasks();
    DWORD reference_id = 0;
    HANDLE reference_handle = CreateThread(nullptr, 0, reference_thread, &reference, 0, &reference_id);
    if (reference_handle == nullptr) return fail("cannot start the reference loop's thread");
    const thread_ref reference_ref{reference_id, one_new_task(tasks_before_reference, linux_tasks())};
    wait_collecting(qpc_now() + from_ms(200));

    const long long window_start = qpc_now();
    const cpu_now cpu_start = read_cpu(library, reference_ref);
    wait_collecting(window_start + from_ms(seconds * 1000));
    const long long window_end = qpc_now();
    const cpu_now cpu_end = read_cpu(library, reference_ref);
    wait_collecting(window_end + from_ms(50));  // late reports get their first sighting
    reference.running.store(false);
    WaitForSingleObject(reference_handle, INFINITE);
    CloseHandle(reference_handle);
    library.io.slider_stop();
    collect_deliveries();

    const sightings seen = analyse_callbacks(window_start, window_end, round);
    analyse_reports(seen, window_start, window_end, round);
    analyse_slots(seen, window_start, window_end, round);
    analyse_reference(reference, window_start, window_end, round);
    const long long window = window_end - window_start;
    round.window_s = to_ms(window) / 1000.0;
    round.slider_cpu = core_percent(cpu_start.slider, cpu_end.slider, window);
    round.input_cpu = core_percent(cpu_start.input, cpu_end.input, window);
    round.server_cpu = core_percent(cpu_start.server, cpu_end.server, window);
    round.reference_cpu = core_percent(cpu_start.reference, cpu_end.reference, window);
    round.others_cpu = others_percent(cpu_start, cpu_end, window);
    std::snprintf(round.cpu_source, sizeof round.cpu_source, "%s", cpu_source.c_str());
    round.ok = 1;
    return round;
}

int library_run_main(int variant, double seconds, const char* token, const wchar_t* result_file,
                     const std::wstring& prefix) {
    if (std::strcmp(token, "-") != 0) linux_pid = linux_process_with(token);
    const library_round round = run_library(variant, seconds, prefix);
    HANDLE file = CreateFileW(result_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, &round, sizeof round, &written, nullptr);
    CloseHandle(file);
    return ok && written == sizeof round ? 0 : 1;
}

library_round library_round_in_child(int variant, double seconds, int round_number, const std::wstring& prefix) {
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
                           L" --result-file \"" + result_file + L"\"" +
                           (prefix.empty() ? std::wstring() : L" --dll-prefix \"" + prefix + L"\"") +
                           (bench_cores.empty() ? std::wstring()
                                                : L" --cores " + std::wstring(bench_cores.begin(), bench_cores.end()));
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
