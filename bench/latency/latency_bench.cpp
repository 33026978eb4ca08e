// Latency, cadence and cost of the slider path, measured end to end under
// the simulated controller: the sim streams pattern reports (report N marks
// its own sequence number in the touch cells) at 1 kHz into the shared
// block, the library's slider thread decodes the block every cycle and calls
// our callback, and the callback records which report it saw and when.
//
// One run measures one protocol variant (--variant N) for --seconds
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

#include "backends/variants.h"
#include "host/chuni_io_host.h"
#include "host/process_threads.h"
#include "platform/win32/entry_point.h"
#include "platform/win32/usb_module.h"
#include "lib/usb_error_text.h"
#include "platform/usb_api.h"
#include "platform/platform.h"
#include "shared_block/shared_block.h"
#include "sim_control.h"

namespace {

// ---- Time ------------------------------------------------------------------

// printf into a std::string.
std::string fmt(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
std::string fmt(const char* format, ...) {
    char text[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}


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

// The Linux process whose command line holds the token, or 0. A process
// this program starts under Wine is no Linux child of it, so it finds
// itself by a token on its own command line.
int linux_process_with(const std::string& token) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int found = 0;
    do {
        if (const int pid = std::atoi(entry.cFileName); pid > 0 && linux_process_runs(pid, token.c_str())) found = pid;
    } while (found == 0 && FindNextFileA(find, &entry));
    FindClose(find);
    return found;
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

// The sim in this program's folder: the same module the library loads from
// its own folder beside it.
bool load_sim(std::string& error) {
    HMODULE module = LoadLibraryW((host::program_folder() + L"libusb-1.0.dll").c_str());
    if (module == nullptr) {
        error = "cannot load the simulated libusb-1.0.dll, os error " + std::to_string(GetLastError());
        return false;
    }
    using slidebridge::platform::resolve_entry_point;
    std::string missing;
    resolve_entry_point(module, "sim_reset", sim.reset, missing);
    resolve_entry_point(module, "sim_set_variant", sim.set_variant, missing);
    resolve_entry_point(module, "sim_set_mode", sim.set_mode, missing);
    resolve_entry_point(module, "sim_set_report_rate", sim.set_report_rate, missing);
    resolve_entry_point(module, "sim_reports_delivered", sim.reports_delivered, missing);
    resolve_entry_point(module, "sim_get_delivery", sim.get_delivery, missing);
    slidebridge::platform::resolve_usb_api(module, sim.usb, missing);
    const bool ok = missing.empty();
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

enum class floor_kind {
    sleep_1,
    high_resolution_timer,
    library_wait,
    absolute_delay,
    event_wake,
    address_wake,
    sim_reads
};

// The waits the library's cycle timer chose each time this program made one.
std::vector<slidebridge::platform::cycle_wait> library_wait_choices;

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
    case floor_kind::high_resolution_timer: {
        // The library's wait before it chose between waits, and its wait
        // still where the plain sleep waits for the system tick.
        HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, 0x00000002 /* CREATE_WAITABLE_TIMER_HIGH_RESOLUTION */,
                                              TIMER_ALL_ACCESS);
        if (timer == nullptr) {
            run.figures.note = "no high-resolution timer here";
            break;
        }
        LARGE_INTEGER due;
        due.QuadPart = -10'000;  // 1 ms, relative, in 100 ns units
        timed([&] {
            SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
            WaitForSingleObject(timer, INFINITE);
        });
        CloseHandle(timer);
        break;
    }
    case floor_kind::library_wait: {
        // A report count that never changes: every wait runs its period.
        static const std::atomic<std::uint32_t> no_reports{0};
        slidebridge::platform::cycle_timer* timer = slidebridge::platform::create_cycle_timer(1, &no_reports);
        timed([&] { slidebridge::platform::wait_one_cycle(timer, 0); });
        const slidebridge::platform::cycle_wait chosen = slidebridge::platform::cycle_timer_wait(timer);
        library_wait_choices.push_back(chosen);
        run.figures.note = std::string("it chose: ") + slidebridge::platform::cycle_wait_name(chosen);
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

// ---- One library round ------------------------------------------------------
//
// The library's input thread runs until its process ends, so each round of
// the library runs in a process of its own: this program started again with
// --library-run, which writes its figures to a file for the program that
// started it. That way the floors before and after it run without the
// library.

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

// One round of the library in this process: loads it, runs the slider for
// the given seconds beside the reference loop, and measures.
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

// The child's side: runs one round and writes it to the result file.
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

// The parent's side: starts this program for one round and reads its figures.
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

// ---- Output ----------------------------------------------------------------

// A share of one core; a negative share stands for one not known.
std::string percent(double value) { return value < 0 ? std::string("not known") : fmt("%.2f %%", value); }

// The least, the median (of an even count, the mean of the middle two) and
// the greatest of one figure over the runs; `known` is false when a run did
// not have it (a negative value stands for one not known).
struct three {
    bool known = false;
    double min = 0, median = 0, max = 0;
};

three three_of(std::vector<double> values) {
    three t;
    if (values.empty() || std::any_of(values.begin(), values.end(), [](double v) { return v < 0; })) return t;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    t.known = true;
    t.min = values.front();
    t.max = values.back();
    t.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return t;
}

template <typename T, typename F>
three three_over(const std::vector<T>& runs, F figure) {
    std::vector<double> values;
    for (const T& run : runs) values.push_back(static_cast<double>(figure(run)));
    return three_of(values);
}

std::string cell(const three& t, double value, const char* format) {
    return t.known ? fmt(format, value) : std::string("-");
}

// One figure of the library's rounds: min, median, max, then what it is
// compared with and the target, if any.
void print_figure(const char* name, const three& t, const char* format, const std::string& compared = {},
                  const std::string& target = {}, bool met = true, bool judged = true) {
    std::string goal = target.empty() ? std::string()
                       : "target " + target + (!judged ? ": not known" : met ? ": met" : ": MISSED");
    std::printf("  %-38s %10s %10s %10s   %s%s%s\n", name, cell(t, t.min, format).c_str(),
                cell(t, t.median, format).c_str(), cell(t, t.max, format).c_str(), compared.c_str(),
                compared.empty() || goal.empty() ? "" : "; ", goal.c_str());
}

// A ratio of two medians.
std::string ratio(const three& library, const three& floor) {
    return library.known && floor.known && floor.median > 0 ? fmt("%.2f", library.median / floor.median) : "-";
}

// The floor table: for each floor, its runs' min, median and max of each figure.
void print_floor(const char* name, const std::vector<loop_figures>& runs, const std::string& compared,
                 bool periodic = true) {
    const bool all_ran = std::all_of(runs.begin(), runs.end(), [](const loop_figures& f) { return f.ran; });
    if (!all_ran) {
        std::string note;
        for (const loop_figures& f : runs)
            if (!f.ran) note = f.note;
        std::printf("  %-44s %s\n", name, note.c_str());
        return;
    }
    const three p50 = three_over(runs, [](const loop_figures& f) { return f.ms.p50; });
    const three mean = three_over(runs, [](const loop_figures& f) { return f.ms.mean; });
    const three rate = three_over(runs, [](const loop_figures& f) { return f.ms.mean > 0 ? 1000.0 / f.ms.mean : 0; });
    const three p99 = three_over(runs, [](const loop_figures& f) { return f.ms.p99; });
    const three max = three_over(runs, [](const loop_figures& f) { return f.ms.max; });
    const three over = three_over(runs, [](const loop_figures& f) { return f.over_2ms; });
    const three cpu = three_over(runs, [](const loop_figures& f) { return f.cpu_percent; });
    const three server = three_over(runs, [](const loop_figures& f) { return f.server_percent; });
    const char* stat_names[] = {"min", "median", "max"};
    for (int i = 0; i < 3; ++i) {
        auto pick = [&](const three& t) { return i == 0 ? t.min : i == 1 ? t.median : t.max; };
        auto cpu_cell = [&](const three& t) { return t.known ? fmt("%.2f %%", pick(t)) : std::string("not known"); };
        const std::string rate_cell = periodic ? fmt("%.1f", pick(rate)) : std::string("-");
        std::printf("  %-44s %-6s %7.3f %7.3f %7s %7.3f %7.3f %5.1f %10s %10s   %s\n", i == 0 ? name : "",
                    stat_names[i], pick(p50), pick(mean), rate_cell.c_str(), pick(p99), pick(max), pick(over),
                    cpu_cell(cpu).c_str(), cpu_cell(server).c_str(), i == 0 ? compared.c_str() : "");
    }
    std::string note;
    for (const loop_figures& f : runs)
        if (!f.note.empty() && f.note != note) note += (note.empty() ? "" : "; ") + f.note;
    if (!note.empty()) std::printf("  %-44s (%s)\n", "", note.c_str());
}

int usage() {
    std::fprintf(stderr,
                 "usage: latency_bench --variant N [--seconds N (at most 100, default 12)]\n"
                 "                     [--linux-pid P] [--server-pid S]\n");
    return 2;
}

// The floors, one after the other, then the library's threads' stand-ins
// side by side: a bare Sleep(1) loop for the slider thread, the sim's read
// loop for the input thread and the reference Sleep(1) loop, as the library
// round runs them.
struct floor_set {
    loop_figures sleep_1, high_resolution_timer, library_wait, absolute_delay, event_wake, address_wake, sim_reads;
    std::vector<loop_figures> side_by_side;
};

floor_set run_floor_set(std::size_t turns) {
    floor_set set;
    set.sleep_1 = run_floor(floor_kind::sleep_1, turns);
    set.high_resolution_timer = run_floor(floor_kind::high_resolution_timer, turns);
    set.library_wait = run_floor(floor_kind::library_wait, turns);
    set.absolute_delay = run_floor(floor_kind::absolute_delay, turns);
    set.event_wake = run_floor(floor_kind::event_wake, turns);
    set.address_wake = run_floor(floor_kind::address_wake, turns);
    set.sim_reads = run_floor(floor_kind::sim_reads, turns);
    set.side_by_side = run_floors({floor_kind::sleep_1, floor_kind::sim_reads, floor_kind::sleep_1}, turns);
    return set;
}

constexpr int library_rounds = 3;

}  // namespace

int main(int argc, char** argv) {
    int variant = 0;
    double seconds = 12;
    int given_linux_pid = 0, given_server_pid = 0;
    bool library_run = false;
    const char* token = "";
    std::wstring result_file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) {
            variant = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--linux-pid") == 0 && i + 1 < argc) {
            given_linux_pid = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--server-pid") == 0 && i + 1 < argc) {
            given_server_pid = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--library-run") == 0) {
            library_run = true;  // one round, started by this program itself
        } else if (std::strcmp(argv[i], "--token") == 0 && i + 1 < argc) {
            token = argv[++i];
        } else if (std::strcmp(argv[i], "--result-file") == 0 && i + 1 < argc) {
            const std::string path = argv[++i];
            result_file.assign(path.begin(), path.end());
        } else {
            return usage();
        }
    }
    // The record array holds about two minutes of callbacks.
    if (!slidebridge::is_variant(variant) || seconds <= 0 || seconds > 100) return usage();

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    qpc_frequency = frequency.QuadPart;

    if (given_server_pid != 0 && linux_process_runs(given_server_pid, "wineserver")) server_pid = given_server_pid;
    if (library_run) return library_run_main(variant, seconds, token, result_file.c_str());

    // A pid is used only when it is the process it claims to be.
    std::string cpu_source = "floors' thread CPU from GetThreadTimes (Wine counts it in 10 ms ticks)";
    if (given_linux_pid != 0) {
        if (linux_process_runs(given_linux_pid, "latency_bench")) {
            linux_pid = given_linux_pid;
            cpu_source = "floors' thread CPU from Linux schedstat (ns)";
        } else {
            cpu_source += "; --linux-pid " + std::to_string(given_linux_pid) + " is not this program";
        }
    }
    if (server_pid != 0) {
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

    // Floors before the first round, between rounds and after the last, with
    // the library never loaded in this process.
    const std::size_t floor_turn_count =
        std::clamp(static_cast<std::size_t>(seconds * 1000 / 12), std::size_t{300}, std::size_t{5000});
    const double round_seconds = seconds / library_rounds;
    std::vector<floor_set> sets;
    std::vector<library_round> rounds;
    sets.push_back(run_floor_set(floor_turn_count));
    for (int r = 1; r <= library_rounds; ++r) {
        library_round round = library_round_in_child(variant, round_seconds, r);
        if (!round.ok) {
            std::fprintf(stderr, "latency_bench: round %d: %s\n", r, round.error);
            return 1;
        }
        rounds.push_back(round);
        sets.push_back(run_floor_set(floor_turn_count));
    }

    auto over_rounds = [&](auto figure) { return three_over(rounds, figure); };
    auto over_sets = [&](auto figure) { return three_over(sets, figure); };
    using R = const library_round&;
    const three callbacks_per_s = over_rounds([](R r) { return r.callbacks_per_s(); });
    const three reference_per_s = over_rounds([](R r) { return r.reference_per_s(); });
    const three rate_ratio = over_rounds([](R r) { return r.reference_per_s() > 0 ? r.callbacks_per_s() / r.reference_per_s() : 0; });
    const three server = over_rounds([](R r) { return r.server_cpu; });
    const three stand_in_server = over_sets([](const floor_set& s) { return s.side_by_side[0].server_percent; });
    const three slider_cpu = over_rounds([](R r) { return r.slider_cpu; });
    const three input_cpu = over_rounds([](R r) { return r.input_cpu; });
    const three reference_cpu = over_rounds([](R r) { return r.reference_cpu; });
    const three both = over_rounds([](R r) { return r.slider_cpu < 0 || r.input_cpu < 0 ? -1 : r.slider_cpu + r.input_cpu; });
    const three stand_ins = over_sets([](const floor_set& s) {
        const double a = s.side_by_side[0].cpu_percent, b = s.side_by_side[1].cpu_percent;
        return a < 0 || b < 0 ? -1 : a + b;
    });
    const three in_all = over_rounds([](R r) {
        return r.slider_cpu < 0 || r.input_cpu < 0 || r.server_cpu < 0 ? -1 : r.slider_cpu + r.input_cpu + r.server_cpu;
    });
    const three staleness_p50 = over_rounds([](R r) { return r.staleness_ms.p50; });
    const three staleness_p99 = over_rounds([](R r) { return r.staleness_ms.p99; });
    const three staleness_max = over_rounds([](R r) { return r.staleness_ms.max; });
    const three polling_floor = over_rounds([](R r) { return r.callbacks_per_s() > 0 ? 500.0 / r.callbacks_per_s() : 0; });
    const three reference_polling = over_rounds([](R r) { return r.reference_per_s() > 0 ? 500.0 / r.reference_per_s() : 0; });
    const three period_p50 = over_rounds([](R r) { return r.period_ms.p50; });
    const three period_mean = over_rounds([](R r) { return r.period_ms.mean; });
    const three period_p99 = over_rounds([](R r) { return r.period_ms.p99; });
    const three period_max = over_rounds([](R r) { return r.period_ms.max; });
    const three reference_p50 = over_rounds([](R r) { return r.reference_period_ms.p50; });
    const three reference_mean = over_rounds([](R r) { return r.reference_period_ms.mean; });
    const three unseen = over_rounds([](R r) { return r.reports ? 100.0 * static_cast<double>(r.unseen) / static_cast<double>(r.reports) : 0; });
    const three unseen_floor = over_rounds([](R r) {
        return r.reports > r.callbacks ? 100.0 * (1.0 - static_cast<double>(r.callbacks) / static_cast<double>(r.reports)) : 0.0;
    });
    const three callback_p50 = over_rounds([](R r) { return r.callback_ms.p50; });
    const three callback_max = over_rounds([](R r) { return r.callback_ms.max; });

    std::printf("slidebridge-v%d-x86: slider path, simulated controller in pattern mode at 1000 reports/s,\n"
                "  %d rounds of %.1f s, each in a process of its own; floors of %zu turns before, between and after\n",
                variant, library_rounds, round_seconds, floor_turn_count);
    std::string choices;
    for (slidebridge::platform::cycle_wait wait : library_wait_choices) {
        const std::string name = slidebridge::platform::cycle_wait_name(wait);
        if (choices.find(name) == std::string::npos) choices += (choices.empty() ? "" : ", ") + name;
    }
    std::printf("  the library's cycle timer chose here: %s (each of the %zu timers this program made)\n",
                choices.c_str(), library_wait_choices.size());
    std::printf("  %s; rounds: %s\n\n", cpu_source.c_str(), rounds[0].cpu_source);

    std::printf("  %-38s %10s %10s %10s   %s\n", "the goal, over the rounds", "min", "median", "max",
                "compared with; target (on the median)");
    print_figure("callbacks per second", callbacks_per_s, "%.1f");
    print_figure("bare Sleep(1) loop beside it, per s", reference_per_s, "%.1f", "same process, same window");
    print_figure("  ratio", rate_ratio, "%.3f", "", ">= 0.97", rate_ratio.known && rate_ratio.median >= 0.97);
    print_figure("wineserver CPU, the library running", server, "%.2f %%",
                 stand_in_server.known ? fmt("bare loops in its threads' place: %.2f %%", stand_in_server.median) : "",
                 "no more", server.known && stand_in_server.known && server.median <= stand_in_server.median,
                 server.known && stand_in_server.known);
    std::printf("\n");

    std::printf("  %-38s %10s %10s %10s   %s\n", "the library's rounds", "min", "median", "max", "compared with (medians); target");
    print_figure("latency, every report: p50 (ms)", staleness_p50, "%.3f",
                 fmt("polling floor, half a cycle at the measured rate: %.3f", polling_floor.median));
    print_figure("                       p99 (ms)", staleness_p99, "%.3f", "<= 1 ms + callback", "<= 1.2 ms",
                 staleness_p99.known && staleness_p99.median <= 1.2);
    print_figure("                       max (ms)", staleness_max, "%.3f");
    print_figure("latency, reports seen: p50 (ms)", over_rounds([](R r) { return r.latency_ms.p50; }), "%.3f",
                 "bounded by construction: a report older than");
    print_figure("                       p99 (ms)", over_rounds([](R r) { return r.latency_ms.p99; }), "%.3f",
                 "about 1 ms has been replaced before a callback");
    print_figure("                       max (ms)", over_rounds([](R r) { return r.latency_ms.max; }), "%.3f",
                 "sees it, and counts as unseen instead");
    print_figure("callback period p50 (ms)", period_p50, "%.3f",
                 fmt("bare Sleep(1) loop beside it: %.3f", reference_p50.median), "<= 1.050 ms",
                 period_p50.known && std::fabs(period_p50.median - 1.0) <= 0.05);
    print_figure("callback period mean (ms)", period_mean, "%.3f",
                 fmt("bare Sleep(1) loop beside it: %.3f", reference_mean.median));
    print_figure("callback period p99 (ms)", period_p99, "%.3f");
    print_figure("callback period max (ms)", period_max, "%.3f");
    print_figure("cycles over 2 ms", over_rounds([](R r) { return r.cycles_over_2ms; }), "%.0f");
    print_figure("reports no callback saw (%)", unseen, "%.2f",
                 fmt(">= 1 - callbacks / reports = %.2f", unseen_floor.median));
    const three touches = over_rounds([](R r) { return r.unseen_runs_of_2; });
    print_figure("2 ms touches that could be missed", touches, "%.0f",
                 fmt("0 while every cycle < 2 ms; in cycles over 2 ms: %.0f",
                     three_over(rounds, [](R r) { return r.runs_in_long_cycles; }).median),
                 "0", touches.known && touches.max == 0);
    print_figure("callback time p50 (ms)", callback_p50, "%.4f");
    print_figure("callback time max (ms)", callback_max, "%.4f");
    print_figure("slider thread CPU", slider_cpu, "%.2f %%",
                 fmt("bare Sleep(1) loop beside it: %s", percent(reference_cpu.known ? reference_cpu.median : -1).c_str()));
    print_figure("input thread CPU", input_cpu, "%.2f %%",
                 "the sim's read loop alone (the sim's own): " +
                     percent(over_sets([](const floor_set& s) { return s.sim_reads.cpu_percent; }).median));
    print_figure("both threads CPU", both, "%.2f %%",
                 stand_ins.known ? fmt("bare Sleep(1) loop and the sim's read loop side by side: %.2f %%", stand_ins.median) : "",
                 "< 2 %", both.known && both.median < 2.0);
    if (both.known && stand_ins.known)
        std::printf("  %-38s %10s %10s %10s   %s\n", "  of which the library's own", "", fmt("%+.2f %%", both.median - stand_ins.median).c_str(), "",
                    "both threads less the two loops side by side (medians)");
    print_figure("slider path in all", in_all, "%.2f %%", "both threads + wineserver");

    std::printf("\n  floors: each loop alone on a thread of its own, one after the other, %zu turns, %zu runs\n"
                "  (before, between and after the rounds); ms, rate per second from the mean; thread CPU of the\n"
                "  looping thread and the wineserver's over the loop, of one core\n",
                floor_turn_count, sets.size());
    std::printf("  %-44s %-6s %7s %7s %7s %7s %7s %5s %10s %10s   %s\n", "floor", "", "p50", "mean", "rate", "p99", "max",
                ">2 ms", "thread CPU", "server CPU", "library / floor (medians)");
    auto runs_of = [&](auto member) {
        std::vector<loop_figures> runs;
        for (const floor_set& s : sets) runs.push_back(member(s));
        return runs;
    };
    auto period_ratios = [&](const std::vector<loop_figures>& runs) {
        const three p50 = three_over(runs, [](const loop_figures& f) { return f.ms.p50; });
        const three mean = three_over(runs, [](const loop_figures& f) { return f.ms.mean; });
        return "callback period p50 " + ratio(period_p50, p50) + ", mean " + ratio(period_mean, mean);
    };
    auto latency_ratios = [&](const std::vector<loop_figures>& runs) {
        const three p50 = three_over(runs, [](const loop_figures& f) { return f.ms.p50; });
        const three p99 = three_over(runs, [](const loop_figures& f) { return f.ms.p99; });
        return "every-report latency p50 " + ratio(staleness_p50, p50) + ", p99 " + ratio(staleness_p99, p99);
    };
    const auto sleep_runs = runs_of([](const floor_set& s) { return s.sleep_1; });
    const auto timer_runs = runs_of([](const floor_set& s) { return s.high_resolution_timer; });
    const auto library_runs = runs_of([](const floor_set& s) { return s.library_wait; });
    const auto absolute_runs = runs_of([](const floor_set& s) { return s.absolute_delay; });
    const auto event_runs = runs_of([](const floor_set& s) { return s.event_wake; });
    const auto address_runs = runs_of([](const floor_set& s) { return s.address_wake; });
    print_floor("Sleep(1), period", sleep_runs, period_ratios(sleep_runs));
    print_floor("1 ms high-resolution waitable timer, period", timer_runs, period_ratios(timer_runs));
    print_floor("the library's own wait (itself, not a floor)", library_runs, period_ratios(library_runs));
    print_floor("NtDelayExecution to absolute 1 ms deadlines", absolute_runs, period_ratios(absolute_runs));
    print_floor("wake by an event, signal to return", event_runs, latency_ratios(event_runs), false);
    print_floor("wake by WaitOnAddress, signal to return", address_runs, latency_ratios(address_runs), false);
    std::printf("  %-44s        %s\n", "polling floor: half a cycle at a loop's rate",
                fmt("the library's: %.3f ms, every-report latency p50 / it %s; the bare Sleep(1) loop's: %.3f ms",
                    polling_floor.median, ratio(staleness_p50, polling_floor).c_str(), reference_polling.median)
                    .c_str());
    print_floor("the sim's read loop, period", runs_of([](const floor_set& s) { return s.sim_reads; }), "");
    print_floor("side by side: Sleep(1) for the slider thread", runs_of([](const floor_set& s) { return s.side_by_side[0]; }), "");
    print_floor("              the sim's read loop", runs_of([](const floor_set& s) { return s.side_by_side[1]; }), "");
    print_floor("              the reference Sleep(1) loop", runs_of([](const floor_set& s) { return s.side_by_side[2]; }), "");
    std::printf("  (side by side, the server CPU is over the same time for all three loops)\n");

    std::printf("\n  per round: the sim's stream as it landed in the block, and the stalls\n");
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const library_round& r = rounds[i];
        std::printf("  round %zu: %.1f s, %zu reports landed, %zu callbacks (%.1f/s), bare Sleep(1) loop %zu turns (%.1f/s)\n",
                    i + 1, r.window_s, r.reports, r.callbacks, r.callbacks_per_s(), r.reference_turns, r.reference_per_s());
        std::printf("    report interval p50 %.3f  p99 %.3f  max %.3f ms; frames skipped %zu, torn reads %zu, times lost %zu\n",
                    r.report_interval_ms.p50, r.report_interval_ms.p99, r.report_interval_ms.max, r.frames_skipped, r.torn,
                    r.lost_deliveries);
        auto print_stalls = [](const char* name, const stall* stalls, std::size_t count, std::size_t total) {
            std::printf("    %-22s", name);
            for (std::size_t k = 0; k < count; ++k) std::printf(" %.2f ms at %.0f ms;", stalls[k].ms, stalls[k].at_ms);
            std::printf(count == 0 ? " none\n" : total > count ? " ...\n" : "\n");
        };
        print_stalls("cycles over 2 ms", r.long_cycles, r.long_cycle_count, r.cycles_over_2ms);
        print_stalls("report gaps over 2 ms", r.long_gaps, r.long_gap_count, r.long_gap_total);
    }
    std::printf("\n");
    return 0;
}
