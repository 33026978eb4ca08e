// Latency, cadence and cost of the slider path, measured end to end under
// the simulated controller: the sim streams pattern reports (report N marks
// its own sequence number in the touch cells) at 1 kHz into the shared
// block, the library's slider thread decodes the block every cycle and calls
// our callback, and the callback records which report it saw and when.
//
// One run measures one protocol variant (--variant 1 or 2) for --seconds
// seconds (default 12). Before the library is loaded, the floors: each of
// the platform's waits alone on a thread of its own (Sleep(1), the library's
// own 1 ms cycle timer, NtDelayExecution to absolute 1 ms deadlines, and a
// wake of one thread by another through an event and through WaitOnAddress),
// then the sim's read loop alone, which is what the sim itself costs. The
// library's figures are printed beside the floors as ratios.
//
// CPU time. Under Wine each thread is a Linux task and the wineserver a
// Linux process; their schedstat files count the nanoseconds each ran.
// With --linux-pid (this process's Linux pid) and --server-pid (its
// wineserver's), which scripts/bench passes, the threads' and the server's
// CPU come from there, read through Wine's drive Z: (the Linux root).
// Without them the threads' CPU comes from GetThreadTimes, which Wine counts
// in 10 ms ticks, and the server's is not known.
//
// Not a test: it prints figures and exits 0 whenever it could measure.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/chuni_io_host.h"
#include "host/process_threads.h"
#include "lib/usb.h"
#include "platform/platform.h"
#include "sim_control.h"

namespace {

// ---- Time ------------------------------------------------------------------

long long qpc_frequency = 1;

long long qpc_now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double to_ms(long long ticks) { return static_cast<double>(ticks) * 1000.0 / static_cast<double>(qpc_frequency); }

long long from_ms(double ms) { return static_cast<long long>(ms * static_cast<double>(qpc_frequency) / 1000.0); }

struct spread {
    std::size_t count = 0;
    double p50 = 0, p99 = 0, max = 0, mean = 0;
};

// Nearest-rank percentiles.
spread spread_of(std::vector<double> values) {
    spread s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    auto rank = [&](double p) {
        std::size_t index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
        return values[index == 0 ? 0 : index - 1];
    };
    s.p50 = rank(0.50);
    s.p99 = rank(0.99);
    s.max = values.back();
    double sum = 0;
    for (double v : values) sum += v;
    s.mean = sum / static_cast<double>(values.size());
    return s;
}

std::size_t count_above(const std::vector<double>& values, double limit) {
    return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; }));
}

// ---- CPU time --------------------------------------------------------------

int linux_pid = 0;   // this process, 0 when not known
int server_pid = 0;  // its wineserver, 0 when not known

std::string proc_path(int pid) { return "Z:\\proc\\" + std::to_string(pid); }

// The start of a Linux /proc file, or nothing when it cannot be read.
bool read_proc_file(const std::string& path, std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[512];
    DWORD got = 0;
    const BOOL ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    if (!ok || got == 0) return false;
    text.assign(buffer, got);
    return true;
}

// The first field of a schedstat file: nanoseconds spent running; -1 when
// it cannot be read.
long long schedstat_ns(const std::string& path) {
    std::string text;
    if (!read_proc_file(path, text)) return -1;
    char* end = nullptr;
    const long long ns = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? -1 : ns;
}

// The wineserver is one thread, so its main task's schedstat is all of it.
long long server_cpu_ns() { return server_pid == 0 ? -1 : schedstat_ns(proc_path(server_pid) + "\\schedstat"); }

// True when the Linux process runs a program whose command line holds `name`.
bool linux_process_runs(int pid, const char* name) {
    std::string text;
    if (pid <= 0 || !read_proc_file(proc_path(pid) + "\\cmdline", text)) return false;
    return text.find(name) != std::string::npos;
}

// The Linux tasks of this process, ascending; empty when not known.
std::vector<int> linux_tasks() {
    std::vector<int> tasks;
    if (linux_pid == 0) return tasks;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((proc_path(linux_pid) + "\\task\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return tasks;
    do {
        if (const int task = std::atoi(entry.cFileName); task > 0) tasks.push_back(task);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    std::sort(tasks.begin(), tasks.end());
    return tasks;
}

// The one task in `now` that is not in `before`, or 0.
int one_new_task(const std::vector<int>& before, const std::vector<int>& now) {
    std::vector<int> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
    return added.size() == 1 ? added[0] : 0;
}

// A thread of this process: its Windows id and, when known, its Linux task.
struct thread_ref {
    DWORD id = 0;
    int task = 0;
};

// Running time of the thread in ns: from its Linux task when known, else
// kernel plus user time from GetThreadTimes; -1 when neither can be read.
long long thread_cpu_ns(const thread_ref& thread) {
    if (thread.task != 0)
        return schedstat_ns(proc_path(linux_pid) + "\\task\\" + std::to_string(thread.task) + "\\schedstat");
    HANDLE handle = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread.id);
    if (handle == nullptr) return -1;
    FILETIME created, exited, kernel, user;
    const BOOL ok = GetThreadTimes(handle, &created, &exited, &kernel, &user);
    CloseHandle(handle);
    if (!ok) return -1;
    auto value = [](FILETIME t) { return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (value(kernel) + value(user)) * 100;
}

std::vector<DWORD> threads_not_in(const std::vector<DWORD>& now, const std::vector<DWORD>& before) {
    std::vector<DWORD> added;
    for (DWORD id : now)
        if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
    return added;
}

// Share of one core, in percent, of a CPU time over a wall time; -1 when
// either end of the CPU time is not known.
double core_percent(long long cpu_start_ns, long long cpu_end_ns, long long wall_ticks) {
    if (cpu_start_ns < 0 || cpu_end_ns < 0) return -1;
    return 100.0 * (static_cast<double>(cpu_end_ns - cpu_start_ns) / 1e9) / (to_ms(wall_ticks) / 1000.0);
}

// ---- The simulated controller ----------------------------------------------

struct sim_entry_points {
    decltype(&::sim_reset) reset;
    decltype(&::sim_set_variant) set_variant;
    decltype(&::sim_set_mode) set_mode;
    decltype(&::sim_set_report_rate) set_report_rate;
    decltype(&::sim_reports_delivered) reports_delivered;
    decltype(&::sim_get_delivery) get_delivery;
    slidebridge::usb_api usb;
};

sim_entry_points sim;

template <typename F>
bool resolve(HMODULE module, const char* name, F& target) {
    target = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return target != nullptr;
}

// The sim in this program's folder: the same module the library loads from
// its own folder beside it.
bool load_sim(std::string& error) {
    HMODULE module = LoadLibraryW((host::program_folder() + L"libusb-1.0.dll").c_str());
    if (module == nullptr) {
        error = "cannot load the simulated libusb-1.0.dll, os error " + std::to_string(GetLastError());
        return false;
    }
    bool ok = resolve(module, "sim_reset", sim.reset) && resolve(module, "sim_set_variant", sim.set_variant) &&
              resolve(module, "sim_set_mode", sim.set_mode) &&
              resolve(module, "sim_set_report_rate", sim.set_report_rate) &&
              resolve(module, "sim_reports_delivered", sim.reports_delivered) &&
              resolve(module, "sim_get_delivery", sim.get_delivery) &&
              resolve(module, "libusb_init", sim.usb.init) &&
              resolve(module, "libusb_open_device_with_vid_pid", sim.usb.open_device_with_vid_pid) &&
              resolve(module, "libusb_claim_interface", sim.usb.claim_interface) &&
              resolve(module, "libusb_release_interface", sim.usb.release_interface) &&
              resolve(module, "libusb_close", sim.usb.close) &&
              resolve(module, "libusb_interrupt_transfer", sim.usb.interrupt_transfer);
    if (!ok) error = "the libusb-1.0.dll in this folder is not the simulated controller";
    return ok;
}

bool configure_stream(int variant) {
    sim.reset();
    return sim.set_variant(variant) == 0 && sim.set_mode(SIM_MODE_PATTERN) == 0 && sim.set_report_rate(1000) == 0;
}

// ---- Deliveries ------------------------------------------------------------

// Delivery time of report N at index N; 0 while unknown, -1 when the sim
// no longer kept it when asked.
std::vector<long long> deliveries(1, 0);

// Copies the delivery times of every report delivered since the last call.
// The sim keeps only the latest SIM_DELIVERY_HISTORY, so this runs at least
// every few seconds.
void collect_deliveries() {
    const auto delivered = static_cast<std::size_t>(sim.reports_delivered());
    std::size_t next = deliveries.size();
    if (delivered + 1 > deliveries.size()) deliveries.resize(delivered + 1, 0);
    for (std::size_t sequence = next; sequence <= delivered; ++sequence) {
        long long qpc = 0;
        deliveries[sequence] = sim.get_delivery(static_cast<unsigned>(sequence), &qpc) ? qpc : -1;
    }
}

// Sleeps in short steps, collecting deliveries, until the given time.
// Sleep stays in the process under Wine: this thread costs the server nothing.
void wait_collecting(long long until) {
    while (qpc_now() < until) {
        Sleep(100);
        collect_deliveries();
    }
}

// ---- Floors ----------------------------------------------------------------

enum class floor_kind { sleep_1, cycle_timer, absolute_delay, event_wake, address_wake, sim_reads };

struct loop_figures {
    bool ran = false;
    std::string note;
    spread ms;  // one turn: its period, or the wake's latency
    std::size_t over_2ms = 0;
    double cpu_percent = -1;     // the loop's thread
    double server_percent = -1;  // the wineserver over the loop
};

struct floor_run {
    floor_kind kind = floor_kind::sleep_1;
    std::size_t turns = 0;
    thread_ref thread;
    HANDLE go = nullptr;  // set once `thread` is filled in
    std::atomic<bool> done{false};
    loop_figures figures;
};

using nt_delay_execution_fn = LONG(NTAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);
using nt_query_system_time_fn = LONG(NTAPI*)(LARGE_INTEGER* time);
using wait_on_address_fn = BOOL(WINAPI*)(volatile void* address, void* compare, SIZE_T size, DWORD milliseconds);
using wake_by_address_fn = void(WINAPI*)(void* address);

template <typename F>
F system_entry(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    return handle == nullptr ? nullptr : reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

// One thread wakes another once per turn, a little over 1 ms apart, and the
// woken thread takes the time from the wake call to its own return.
struct wake_pair {
    bool by_address = false;
    std::size_t turns = 0;
    HANDLE event = nullptr;
    volatile LONG word = 0;  // WaitOnAddress: the number of wakes so far
    std::atomic<long long> woken_at{0};
    std::atomic<std::size_t> acknowledged{0};
    wake_by_address_fn wake_by_address = nullptr;
};

DWORD WINAPI waking_thread(void* parameter) {
    auto& pair = *static_cast<wake_pair*>(parameter);
    for (std::size_t turn = 0; turn < pair.turns; ++turn) {
        do {
            Sleep(1);
        } while (pair.acknowledged.load() < turn);
        pair.woken_at.store(qpc_now());
        if (pair.by_address) {
            InterlockedIncrement(&pair.word);
            pair.wake_by_address(const_cast<LONG*>(&pair.word));
        } else {
            SetEvent(pair.event);
        }
    }
    return 0;
}

// The turns of one floor loop, in ms; an empty result with a note when the
// loop cannot run here.
std::vector<double> floor_turns(floor_run& run) {
    std::vector<double> turns;
    turns.reserve(run.turns);
    auto timed = [&](auto&& wait) {
        long long last = qpc_now();
        for (std::size_t i = 0; i < run.turns; ++i) {
            wait();
            const long long now = qpc_now();
            turns.push_back(to_ms(now - last));
            last = now;
        }
    };
    switch (run.kind) {
    case floor_kind::sleep_1:
        timed([] { Sleep(1); });
        break;
    case floor_kind::cycle_timer: {
        slidebridge::platform::cycle_timer* timer = slidebridge::platform::create_cycle_timer(1);
        if (timer == nullptr) run.figures.note += "no high-resolution timer here: this is Sleep(1)";
        timed([&] { slidebridge::platform::wait_one_cycle(timer); });
        slidebridge::platform::destroy_cycle_timer(timer);
        break;
    }
    case floor_kind::absolute_delay: {
        const auto delay = system_entry<nt_delay_execution_fn>(L"ntdll.dll", "NtDelayExecution");
        const auto system_time = system_entry<nt_query_system_time_fn>(L"ntdll.dll", "NtQuerySystemTime");
        if (delay == nullptr || system_time == nullptr) {
            run.figures.note = "no NtDelayExecution here";
            break;
        }
        LARGE_INTEGER due;
        system_time(&due);
        timed([&] {
            due.QuadPart += 10'000;  // 1 ms later, absolute, in 100 ns units
            delay(FALSE, &due);
        });
        break;
    }
    case floor_kind::event_wake:
    case floor_kind::address_wake: {
        wake_pair pair;
        pair.by_address = run.kind == floor_kind::address_wake;
        pair.turns = run.turns;
        const auto wait_on_address = system_entry<wait_on_address_fn>(L"kernelbase.dll", "WaitOnAddress");
        pair.wake_by_address = system_entry<wake_by_address_fn>(L"kernelbase.dll", "WakeByAddressSingle");
        if (pair.by_address && (wait_on_address == nullptr || pair.wake_by_address == nullptr)) {
            run.figures.note = "no WaitOnAddress here";
            break;
        }
        if (!pair.by_address && (pair.event = CreateEventW(nullptr, FALSE, FALSE, nullptr)) == nullptr) {
            run.figures.note = "cannot create an event";
            break;
        }
        HANDLE waker = CreateThread(nullptr, 0, waking_thread, &pair, 0, nullptr);
        if (waker == nullptr) {
            run.figures.note = "cannot start the waking thread";
        } else {
            for (std::size_t turn = 0; turn < run.turns; ++turn) {
                if (pair.by_address) {
                    LONG seen = static_cast<LONG>(turn);
                    while (pair.word == seen) wait_on_address(&pair.word, &seen, sizeof seen, INFINITE);
                } else {
                    WaitForSingleObject(pair.event, INFINITE);
                }
                turns.push_back(to_ms(qpc_now() - pair.woken_at.load()));
                pair.acknowledged.store(turn + 1);
            }
            WaitForSingleObject(waker, INFINITE);
            CloseHandle(waker);
        }
        if (pair.event) CloseHandle(pair.event);
        break;
    }
    case floor_kind::sim_reads: {
        libusb_context* context = nullptr;
        libusb_device_handle* handle = nullptr;
        if (sim.usb.init(&context) != 0 ||
            (handle = sim.usb.open_device_with_vid_pid(context, 0x1CCF, 0x2333)) == nullptr ||
            sim.usb.claim_interface(handle, 0) != 0) {
            run.figures.note = "could not open the simulated controller";
            if (handle) sim.usb.close(handle);
            break;
        }
        unsigned char buffer[64];
        timed([&] {
            int transferred = 0;
            sim.usb.interrupt_transfer(handle, 0x84, buffer, sizeof buffer, &transferred, 20);
        });
        sim.usb.release_interface(handle, 0);
        sim.usb.close(handle);
        break;
    }
    }
    return turns;
}

DWORD WINAPI floor_thread(void* parameter) {
    auto& run = *static_cast<floor_run*>(parameter);
    WaitForSingleObject(run.go, INFINITE);
    const long long start = qpc_now();
    const long long cpu_start = thread_cpu_ns(run.thread);
    const long long server_start = server_cpu_ns();
    const std::vector<double> turns = floor_turns(run);
    const long long server_end = server_cpu_ns();
    const long long cpu_end = thread_cpu_ns(run.thread);
    const long long end = qpc_now();
    run.figures.ran = !turns.empty();
    run.figures.ms = spread_of(turns);
    run.figures.over_2ms = count_above(turns, 2.0);
    run.figures.cpu_percent = core_percent(cpu_start, cpu_end, end - start);
    run.figures.server_percent = core_percent(server_start, server_end, end - start);
    run.done.store(true);
    return 0;
}

// Runs floor loops side by side, each on a thread of its own, while this
// thread collects delivery times, as it does while the library runs.
std::vector<loop_figures> run_floors(const std::vector<floor_kind>& kinds, std::size_t turns) {
    std::vector<floor_run> runs(kinds.size());
    std::vector<HANDLE> threads;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        floor_run& run = runs[i];
        run.kind = kinds[i];
        run.turns = turns;
        run.go = go;
        const std::vector<int> tasks_before = linux_tasks();
        DWORD id = 0;
        HANDLE thread = go ? CreateThread(nullptr, 0, floor_thread, &run, 0, &id) : nullptr;
        if (thread == nullptr) {
            run.figures.note = "cannot start a thread";
            run.done.store(true);
            continue;
        }
        threads.push_back(thread);
        run.thread = {id, linux_pid ? one_new_task(tasks_before, linux_tasks()) : 0};
        if (linux_pid != 0 && run.thread.task == 0)
            run.figures.note = "its Linux task not found: CPU from GetThreadTimes";
    }
    if (go) SetEvent(go);
    auto all_done = [&] {
        return std::all_of(runs.begin(), runs.end(), [](const floor_run& run) { return run.done.load(); });
    };
    while (!all_done()) {
        Sleep(100);
        collect_deliveries();
    }
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    if (go) CloseHandle(go);
    std::vector<loop_figures> figures;
    for (const floor_run& run : runs) figures.push_back(run.figures);
    return figures;
}

loop_figures run_floor(floor_kind kind, std::size_t turns) { return run_floors({kind}, turns)[0]; }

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

// ---- Output ----------------------------------------------------------------

std::string fmt(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
std::string fmt(const char* format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A share of one core; a negative share stands for one not known.
std::string percent(double value) { return value < 0 ? std::string("not known") : fmt("%.2f %%", value); }

// A difference of two shares, which may come out below zero.
std::string percent_difference(double value) { return fmt("%+.2f %%", value); }

// One line of the table; a row with a target also says whether it was met.
void print_row(const char* figure, const std::string& measured, const std::string& bound,
               const std::string& target = {}, bool met = true) {
    std::string goal = target.empty() ? std::string() : target + (met ? "  met" : "  MISSED");
    std::printf("  %-36s %-11s %-58s %s\n", figure, measured.c_str(), bound.c_str(), goal.c_str());
}

// A ratio of the library's figure to a floor's.
std::string ratio(double library, double floor) { return floor > 0 ? fmt("%.2f", library / floor) : "-"; }

void print_floor(const char* name, const loop_figures& f, const std::string& compared) {
    if (!f.ran) {
        std::printf("  %-44s %s\n", name, f.note.c_str());
        return;
    }
    std::printf("  %-44s %7.3f %7.3f %7.3f %6zu %10s %10s   %s\n", name, f.ms.p50, f.ms.p99, f.ms.max, f.over_2ms,
                percent(f.cpu_percent).c_str(), percent(f.server_percent).c_str(), compared.c_str());
    if (!f.note.empty()) std::printf("  %-44s (%s)\n", "", f.note.c_str());
}

int usage() {
    std::fprintf(stderr,
                 "usage: latency_bench --variant 1|2 [--seconds N (at most 100, default 12)]\n"
                 "                     [--linux-pid P] [--server-pid S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int variant = 0;
    double seconds = 12;
    int given_linux_pid = 0, given_server_pid = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) {
            variant = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--linux-pid") == 0 && i + 1 < argc) {
            given_linux_pid = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--server-pid") == 0 && i + 1 < argc) {
            given_server_pid = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    // The record array holds about two minutes of callbacks.
    if ((variant != 1 && variant != 2) || seconds <= 0 || seconds > 100) return usage();

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    qpc_frequency = frequency.QuadPart;

    // A pid is used only when it is the process it claims to be.
    std::string cpu_source = "thread CPU from GetThreadTimes (Wine counts it in 10 ms ticks)";
    if (given_linux_pid != 0) {
        if (linux_process_runs(given_linux_pid, "latency_bench")) {
            linux_pid = given_linux_pid;
            cpu_source = "thread CPU from Linux schedstat (ns)";
        } else {
            cpu_source += "; --linux-pid " + std::to_string(given_linux_pid) + " is not this program";
        }
    }
    if (given_server_pid != 0 && linux_process_runs(given_server_pid, "wineserver")) {
        server_pid = given_server_pid;
        cpu_source += fmt("; wineserver CPU from Linux schedstat of pid %d", server_pid);
    } else {
        cpu_source += given_server_pid != 0 ? fmt("; --server-pid %d is not a wineserver", given_server_pid)
                                            : std::string("; wineserver CPU not known (no --server-pid)");
    }

    std::string error;
    if (!load_sim(error)) {
        std::fprintf(stderr, "latency_bench: %s\n", error.c_str());
        return 1;
    }
    if (!configure_stream(variant)) {
        std::fprintf(stderr, "latency_bench: the sim rejected the stream settings\n");
        return 1;
    }

    // The floors, one at a time, before the library is loaded.
    const std::size_t floor_turn_count =
        std::clamp(static_cast<std::size_t>(seconds * 1000 / 3), std::size_t{500}, std::size_t{5000});
    const loop_figures sleep_1 = run_floor(floor_kind::sleep_1, floor_turn_count);
    const loop_figures cycle_timer = run_floor(floor_kind::cycle_timer, floor_turn_count);
    const loop_figures absolute_delay = run_floor(floor_kind::absolute_delay, floor_turn_count);
    const loop_figures event_wake = run_floor(floor_kind::event_wake, floor_turn_count);
    const loop_figures address_wake = run_floor(floor_kind::address_wake, floor_turn_count);
    const loop_figures sim_reads = run_floor(floor_kind::sim_reads, floor_turn_count);
    // The library's two threads' loops without the library, side by side as
    // in the library run: the floor of the two threads' CPU.
    const std::vector<loop_figures> side_by_side =
        run_floors({floor_kind::cycle_timer, floor_kind::sim_reads}, floor_turn_count);

    // A temporary folder of our own, so the block is created afresh with the
    // variant's report length.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"slidebridge-latency-bench";
    CreateDirectoryW(folder.c_str(), nullptr);
    DeleteFileW((folder + L"\\slidebridge\\fcfe5b1100568d65af167d81acbed71d").c_str());
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());

    if (!configure_stream(variant)) return 1;
    deliveries.assign(1, 0);
    deliveries.reserve(static_cast<std::size_t>((seconds + 5) * 1000));
    const std::vector<DWORD> threads_before_init = host::process_thread_ids();
    const std::vector<int> tasks_before_init = linux_tasks();

    const std::wstring dll = host::program_folder() + (variant == 1 ? L"slidebridge-v1-x86.dll" : L"slidebridge-v2-x86.dll");
    host::chuni_io io = host::load_chuni_io(dll, error);
    if (io.module == nullptr) {
        std::fprintf(stderr, "latency_bench: %s\n", error.c_str());
        return 1;
    }
    if (std::int32_t status = io.slider_init(); status != 0) {
        std::fprintf(stderr, "latency_bench: chuni_io_slider_init returned 0x%08lx\n", static_cast<unsigned long>(status));
        return 1;
    }
    Sleep(100);
    const std::vector<DWORD> input_threads = threads_not_in(host::process_thread_ids(), threads_before_init);
    const std::vector<int> tasks_before_start = linux_tasks();
    const int input_task = one_new_task(tasks_before_init, tasks_before_start);

    io.slider_start(record_callback);
    const long long started = qpc_now();
    wait_collecting(started + from_ms(500));  // warm-up
    const DWORD slider_thread_id_now = slider_thread_id.load(std::memory_order_relaxed);
    if (slider_thread_id_now == 0 || input_threads.size() != 1) {
        std::fprintf(stderr, "latency_bench: expected one input thread and a running slider thread, found %zu and %s\n",
                     input_threads.size(), slider_thread_id_now ? "one" : "none");
        return 1;
    }
    const thread_ref input_thread{input_threads[0], input_task};
    const thread_ref slider_thread{slider_thread_id_now, one_new_task(tasks_before_start, linux_tasks())};
    if (linux_pid != 0 && (input_thread.task == 0 || slider_thread.task == 0))
        cpu_source += "; the library's threads' Linux tasks not found: their CPU from GetThreadTimes";

    const long long window_start = qpc_now();
    const long long slider_cpu_start = thread_cpu_ns(slider_thread);
    const long long input_cpu_start = thread_cpu_ns(input_thread);
    const long long server_cpu_start = server_cpu_ns();
    wait_collecting(window_start + from_ms(seconds * 1000));
    const long long window_end = qpc_now();
    const long long slider_cpu_end = thread_cpu_ns(slider_thread);
    const long long input_cpu_end = thread_cpu_ns(input_thread);
    const long long server_cpu_end = server_cpu_ns();
    wait_collecting(window_end + from_ms(50));  // late reports get their first sighting
    io.slider_stop();
    collect_deliveries();

    const slider_figures f = analyse(window_start, window_end);
    const long long window = window_end - window_start;
    const double slider_cpu = core_percent(slider_cpu_start, slider_cpu_end, window);
    const double input_cpu = core_percent(input_cpu_start, input_cpu_end, window);
    const double server_cpu = core_percent(server_cpu_start, server_cpu_end, window);
    const bool cpu_known = slider_cpu >= 0 && input_cpu >= 0;
    const double both = cpu_known ? slider_cpu + input_cpu : -1;

    const double unseen_share = f.reports ? 100.0 * static_cast<double>(f.unseen) / static_cast<double>(f.reports) : 0;
    // Each callback sees at most one new report.
    const double unseen_floor =
        f.reports > f.callbacks ? 100.0 * (1.0 - static_cast<double>(f.callbacks) / static_cast<double>(f.reports)) : 0.0;
    const double cycle_bound = 1.0 + f.callback_ms.max;

    std::printf("slidebridge-v%d-x86: slider path, simulated controller in pattern mode at 1000 reports/s, %.1f s\n",
                variant, to_ms(window) / 1000.0);
    std::printf("  %zu reports landed, %zu callbacks; callback p50 %.4f ms, max %.4f ms\n", f.reports, f.callbacks,
                f.callback_ms.p50, f.callback_ms.max);
    std::printf("  %s\n\n", cpu_source.c_str());

    std::printf("  headline                             p50         p99\n");
    std::printf("  %-36s %-11s %s\n", "latency, every report", fmt("%.3f ms", f.staleness_ms.p50).c_str(),
                fmt("%.3f ms", f.staleness_ms.p99).c_str());
    std::printf("  %-36s %-11s %s\n", "callback period", fmt("%.3f ms", f.period_ms.p50).c_str(),
                fmt("%.3f ms", f.period_ms.p99).c_str());
    std::printf("  %-36s %.2f %%\n", "reports no callback saw", unseen_share);
    std::printf("  %-36s slider thread %s, input thread %s (the sim's read loop alone: %s)\n",
                "CPU of one core", percent(slider_cpu).c_str(), percent(input_cpu).c_str(),
                percent(sim_reads.ran ? sim_reads.cpu_percent : -1).c_str());
    std::printf("  %-36s %s\n", "wineserver CPU", percent(server_cpu).c_str());
    std::printf("  %-36s %s\n\n", "slider path in all",
                cpu_known && server_cpu >= 0 ? (percent(both + server_cpu) + " (both threads + wineserver)").c_str()
                                             : "not known");

    std::printf("  %-36s %-11s %-58s %s\n", "figure", "measured", "physical bound", "target");
    // The same figure of the library's timer wait alone, if it ran.
    auto wait_alone = [&](const char* before, double ms) {
        return cycle_timer.ran ? fmt("%stimer wait alone %.3f ms", before, ms) : std::string();
    };
    const std::string one_cycle = fmt("<= 1 ms + callback = %.3f ms", cycle_bound);
    print_row("latency, every report: p50", fmt("%.3f ms", f.staleness_ms.p50),
              fmt("~ half a cycle = %.3f ms", f.period_ms.mean / 2));
    print_row("                       p99", fmt("%.3f ms", f.staleness_ms.p99), one_cycle, "<= 1.2 ms",
              f.staleness_ms.p99 <= 1.2);
    print_row("                       max", fmt("%.3f ms", f.staleness_ms.max), one_cycle);
    print_row("latency, reports seen: p50", fmt("%.3f ms", f.latency_ms.p50),
              "bounded by construction: a report older than");
    print_row("                       p99", fmt("%.3f ms", f.latency_ms.p99),
              "about 1 ms has been replaced before a callback");
    print_row("                       max", fmt("%.3f ms", f.latency_ms.max),
              "sees it, and counts as unseen instead");
    print_row("callback period p50", fmt("%.3f ms", f.period_ms.p50),
              ">= 1 ms + callback" + wait_alone("; ", cycle_timer.ms.p50), "<= 1.050 ms",
              std::fabs(f.period_ms.p50 - 1.0) <= 0.05);
    print_row("callback period p99", fmt("%.3f ms", f.period_ms.p99), wait_alone("", cycle_timer.ms.p99));
    print_row("callback period max", fmt("%.3f ms", f.period_ms.max),
              fmt("cycles over 2 ms: %zu", f.cycles_over_2ms) + wait_alone("; ", cycle_timer.ms.max));
    print_row("reports no callback saw", fmt("%.2f %%", unseen_share),
              fmt(">= 1 - callbacks / reports = %.2f %%", unseen_floor));
    print_row("2 ms touches that could be missed", fmt("%zu", f.unseen_runs_of_2),
              fmt("0 while every cycle < 2 ms; in cycles over 2 ms: %zu", f.runs_in_long_cycles), "0",
              f.unseen_runs_of_2 == 0);
    if (cpu_known) {
        const double timer_alone = cycle_timer.ran ? cycle_timer.cpu_percent : -1;
        const double sim_alone = sim_reads.ran ? sim_reads.cpu_percent : -1;
        print_row("slider thread CPU (of one core)", percent(slider_cpu),
                  timer_alone >= 0 ? fmt("its timer wait alone: %.2f %%", timer_alone) : std::string());
        print_row("input thread CPU", percent(input_cpu),
                  sim_alone >= 0 ? fmt("the sim's read loop alone (the sim's own): %.2f %%", sim_alone) : std::string());
        const bool pair_known = side_by_side[0].ran && side_by_side[1].ran && side_by_side[0].cpu_percent >= 0 &&
                                side_by_side[1].cpu_percent >= 0;
        const double pair_cpu = pair_known ? side_by_side[0].cpu_percent + side_by_side[1].cpu_percent : -1;
        print_row("both threads CPU", percent(both),
                  pair_known ? fmt("both loops side by side without the library: %.2f %%", pair_cpu) : std::string(),
                  "< 2 %", both < 2.0);
        if (pair_known)
            print_row("  of which the library's own", percent_difference(both - pair_cpu),
                      "both threads less both loops side by side");
    } else {
        std::printf("  the library's thread CPU times could not be read\n");
    }
    if (server_cpu >= 0) {
        print_row("wineserver CPU", percent(server_cpu),
                  fmt("both loops side by side: %s; timer wait alone: %s",
                      percent(side_by_side[0].ran ? side_by_side[0].server_percent : -1).c_str(),
                      percent(cycle_timer.ran ? cycle_timer.server_percent : -1).c_str()));
        print_row("", "", fmt("Sleep(1) alone (the server's idle): %s",
                              percent(sleep_1.ran ? sleep_1.server_percent : -1).c_str()));
        if (cpu_known) {
            const double total = both + server_cpu;
            print_row("slider path in all", percent(total), "both threads + wineserver");
            if (sim_reads.ran && sim_reads.cpu_percent >= 0)
                print_row("  less the sim", percent(total - sim_reads.cpu_percent),
                          "what the library and Wine cost without the sim's own");
        }
    } else {
        std::printf("  wineserver CPU not known\n");
    }

    std::printf("\n  floors: each wait alone on a thread of its own, %zu turns, one after the other (ms; thread CPU\n"
                "  of the waiting thread, server CPU over the loop)\n",
                floor_turn_count);
    std::printf("  %-44s %7s %7s %7s %6s %10s %10s   %s\n", "floor", "p50", "p99", "max", ">2 ms", "thread CPU",
                "server CPU", "library / floor: p50, p99");
    auto period_ratio = [&](const loop_figures& floor) {
        return "callback period " + ratio(f.period_ms.p50, floor.ms.p50) + ", " + ratio(f.period_ms.p99, floor.ms.p99);
    };
    auto latency_ratio = [&](const loop_figures& floor) {
        return "every-report latency " + ratio(f.staleness_ms.p50, floor.ms.p50) + ", " +
               ratio(f.staleness_ms.p99, floor.ms.p99);
    };
    print_floor("Sleep(1), period", sleep_1, period_ratio(sleep_1));
    print_floor("1 ms high-resolution timer (the library's)", cycle_timer, period_ratio(cycle_timer));
    print_floor("NtDelayExecution to absolute 1 ms deadlines", absolute_delay, period_ratio(absolute_delay));
    print_floor("wake by an event, signal to return", event_wake, latency_ratio(event_wake));
    print_floor("wake by WaitOnAddress, signal to return", address_wake, latency_ratio(address_wake));
    print_floor("the sim's read loop, period", sim_reads, "");
    print_floor("side by side: the timer wait (as above)", side_by_side[0], period_ratio(side_by_side[0]));
    print_floor("              the sim's read loop", side_by_side[1], "");

    std::printf("\n  the sim's stream as it landed in the block:\n");
    std::printf("  %-36s p50 %.3f  p99 %.3f  max %.3f ms; frames skipped %zu, torn reads %zu, times lost %zu\n",
                "report interval", f.report_interval_ms.p50, f.report_interval_ms.p99, f.report_interval_ms.max,
                f.frames_skipped, f.torn, f.lost_deliveries);
    auto print_stalls = [](const char* name, const std::vector<std::pair<double, double>>& stalls) {
        std::printf("  %-36s", name);
        for (std::size_t i = 0; i < stalls.size() && i < 8; ++i)
            std::printf(" %.2f ms at %.0f ms;", stalls[i].second, stalls[i].first);
        std::printf(stalls.empty() ? " none\n" : stalls.size() > 8 ? " ...\n" : "\n");
    };
    print_stalls("cycles over 2 ms", f.long_cycles);
    print_stalls("report gaps over 2 ms", f.long_gaps);
    std::printf("\n");
    return 0;
}
