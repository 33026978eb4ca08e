// Latency and cadence of the slider path, measured end to end under the
// simulated controller: the sim streams pattern reports (report N marks its
// own sequence number in the touch cells) at 1 kHz into the shared block,
// the library's slider thread decodes the block every cycle and calls our
// callback, and the callback records which report it saw and when.
//
// One run measures one protocol variant (--variant 1 or 2) for --seconds
// seconds (default 12). Before the library starts, reference loops show
// what the platform and the sim cost on their own: the slider thread's 1 ms
// wait (the same calls) and the input thread's read on the sim (the same
// transfer) side by side, then a plain Sleep(1). The figures of the library
// run are printed beside the bound that a 1 ms cycle allows.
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
#include "sim_control.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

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

// ---- Thread CPU time -------------------------------------------------------

// Kernel plus user time of a thread of this process, in 100 ns units; -1
// when the thread cannot be queried.
long long thread_cpu_100ns(DWORD thread_id) {
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread_id);
    if (thread == nullptr) return -1;
    FILETIME created, exited, kernel, user;
    BOOL ok = GetThreadTimes(thread, &created, &exited, &kernel, &user);
    CloseHandle(thread);
    if (!ok) return -1;
    auto value = [](FILETIME t) { return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return value(kernel) + value(user);
}

long long own_cpu_100ns() { return thread_cpu_100ns(GetCurrentThreadId()); }


std::vector<DWORD> threads_not_in(const std::vector<DWORD>& now, const std::vector<DWORD>& before) {
    std::vector<DWORD> added;
    for (DWORD id : now)
        if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
    return added;
}

// Share of one core, in percent, of a CPU time over a wall time.
double core_percent(long long cpu_100ns, long long wall_ticks) {
    return 100.0 * (static_cast<double>(cpu_100ns) / 1e7) / (to_ms(wall_ticks) / 1000.0);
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
void wait_collecting(long long until) {
    while (qpc_now() < until) {
        Sleep(100);
        collect_deliveries();
    }
}

// ---- Reference loops -------------------------------------------------------

struct loop_figures {
    bool ran = false;
    spread period_ms;
    std::size_t periods_over_2ms = 0;
    double cpu_percent = 0;
    std::string note;
};

enum class reference_kind { library_wait, sleep_1, sim_reads };

struct reference_run {
    reference_kind kind;
    double seconds;
    loop_figures figures;
};

// The slider thread's wait, as the platform layer makes it: one
// high-resolution waitable timer, 1 ms relative, per cycle.
void library_wait_loop(reference_run& run, HANDLE timer, long long until, std::vector<double>& periods) {
    long long last = qpc_now();
    while (last < until) {
        LARGE_INTEGER due;
        due.QuadPart = -10000;
        if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) ||
            WaitForSingleObject(timer, INFINITE) != WAIT_OBJECT_0) {
            run.figures.note = "the timer wait failed";
            return;
        }
        long long now = qpc_now();
        periods.push_back(to_ms(now - last));
        last = now;
    }
}

DWORD WINAPI reference_thread(void* parameter) {
    auto& run = *static_cast<reference_run*>(parameter);
    std::vector<double> periods;
    periods.reserve(static_cast<std::size_t>(run.seconds * 1200) + 16);
    HANDLE timer = nullptr;
    libusb_device_handle* handle = nullptr;
    if (run.kind == reference_kind::library_wait) {
        timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (timer == nullptr) {
            run.figures.note = "no high-resolution timer here (os error " + std::to_string(GetLastError()) +
                               "); the library waits with Sleep(1)";
            return 0;
        }
    } else if (run.kind == reference_kind::sim_reads) {
        libusb_context* context = nullptr;
        if (sim.usb.init(&context) != 0 ||
            (handle = sim.usb.open_device_with_vid_pid(context, 0x1CCF, 0x2333)) == nullptr ||
            sim.usb.claim_interface(handle, 0) != 0) {
            run.figures.note = "could not open the simulated controller";
            if (handle) sim.usb.close(handle);
            return 0;
        }
    }

    const long long start = qpc_now();
    const long long until = start + from_ms(run.seconds * 1000);
    const long long cpu_start = own_cpu_100ns();
    if (run.kind == reference_kind::library_wait) {
        library_wait_loop(run, timer, until, periods);
    } else {
        long long last = qpc_now();
        unsigned char buffer[64];
        while (last < until) {
            if (run.kind == reference_kind::sleep_1) {
                Sleep(1);
            } else {
                int transferred = 0;
                sim.usb.interrupt_transfer(handle, 0x84, buffer, sizeof buffer, &transferred, 20);
            }
            long long now = qpc_now();
            periods.push_back(to_ms(now - last));
            last = now;
        }
    }
    const long long cpu_end = own_cpu_100ns();
    const long long end = qpc_now();

    if (timer) CloseHandle(timer);
    if (handle) {
        sim.usb.release_interface(handle, 0);
        sim.usb.close(handle);
    }
    run.figures.ran = run.figures.note.empty();
    run.figures.period_ms = spread_of(periods);
    run.figures.periods_over_2ms = count_above(periods, 2.0);
    run.figures.cpu_percent = cpu_start < 0 || cpu_end < 0 ? -1 : core_percent(cpu_end - cpu_start, end - start);
    return 0;
}

// Runs the loops side by side on threads of their own while this thread
// collects delivery times, as it does while the library runs.
std::vector<loop_figures> run_references(const std::vector<reference_kind>& kinds, double seconds) {
    std::vector<reference_run> runs;
    for (reference_kind kind : kinds) runs.push_back({kind, seconds, {}});
    std::vector<HANDLE> threads;
    for (reference_run& run : runs) {
        HANDLE thread = CreateThread(nullptr, 0, reference_thread, &run, 0, nullptr);
        if (thread == nullptr)
            run.figures.note = "cannot start a thread";
        else
            threads.push_back(thread);
    }
    wait_collecting(qpc_now() + from_ms(seconds * 1000));
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    std::vector<loop_figures> figures;
    for (const reference_run& run : runs) figures.push_back(run.figures);
    return figures;
}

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
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// One line of the table; a row with a target also says whether it was met.
void print_row(const char* figure, const std::string& measured, const std::string& bound,
               const std::string& target = {}, bool met = true) {
    std::string goal = target.empty() ? std::string() : target + (met ? "  met" : "  MISSED");
    std::printf("  %-34s %-11s %-46s %s\n", figure, measured.c_str(), bound.c_str(), goal.c_str());
}

void print_reference(const char* name, const loop_figures& f) {
    if (!f.ran) {
        std::printf("  %-34s %s\n", name, f.note.c_str());
        return;
    }
    std::printf("  %-34s p50 %.3f  p99 %.3f  max %.3f ms  >2 ms: %zu of %zu  CPU %.2f %%\n", name, f.period_ms.p50,
                f.period_ms.p99, f.period_ms.max, f.periods_over_2ms, f.period_ms.count, f.cpu_percent);
}

int usage() {
    std::fprintf(stderr, "usage: latency_bench --variant 1|2 [--seconds N (at most 100, default 12)]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int variant = 0;
    double seconds = 12;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) {
            variant = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            return usage();
        }
    }
    // The record array holds about two minutes of callbacks.
    if ((variant != 1 && variant != 2) || seconds <= 0 || seconds > 100) return usage();

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    qpc_frequency = frequency.QuadPart;

    std::string error;
    if (!load_sim(error)) {
        std::fprintf(stderr, "latency_bench: %s\n", error.c_str());
        return 1;
    }

    // What the platform and the sim cost on their own: the slider thread's
    // wait and the input thread's read loop side by side, as in the library
    // run but without it; then a plain Sleep(1) for comparison.
    const double reference_seconds = 5;
    if (!configure_stream(variant)) {
        std::fprintf(stderr, "latency_bench: the sim rejected the stream settings\n");
        return 1;
    }
    const std::vector<loop_figures> together =
        run_references({reference_kind::library_wait, reference_kind::sim_reads}, reference_seconds);
    const loop_figures& library_wait = together[0];
    const loop_figures& sim_reads = together[1];
    const loop_figures sleep_1 = run_references({reference_kind::sleep_1}, reference_seconds)[0];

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

    io.slider_start(record_callback);
    const long long started = qpc_now();
    wait_collecting(started + from_ms(500));  // warm-up
    const DWORD slider_thread = slider_thread_id.load(std::memory_order_relaxed);
    if (slider_thread == 0 || input_threads.size() != 1) {
        std::fprintf(stderr, "latency_bench: expected one input thread and a running slider thread, found %zu and %s\n",
                     input_threads.size(), slider_thread ? "one" : "none");
        return 1;
    }

    const long long window_start = qpc_now();
    const long long slider_cpu_start = thread_cpu_100ns(slider_thread);
    const long long input_cpu_start = thread_cpu_100ns(input_threads[0]);
    wait_collecting(window_start + from_ms(seconds * 1000));
    const long long window_end = qpc_now();
    const long long slider_cpu_end = thread_cpu_100ns(slider_thread);
    const long long input_cpu_end = thread_cpu_100ns(input_threads[0]);
    wait_collecting(window_end + from_ms(50));  // late reports get their first sighting
    io.slider_stop();
    collect_deliveries();

    const slider_figures f = analyse(window_start, window_end);
    const long long window = window_end - window_start;
    const double slider_cpu = core_percent(slider_cpu_end - slider_cpu_start, window);
    const double input_cpu = core_percent(input_cpu_end - input_cpu_start, window);
    const bool cpu_known = slider_cpu_start >= 0 && slider_cpu_end >= 0 && input_cpu_start >= 0 && input_cpu_end >= 0;

    const double unseen_share = f.reports ? 100.0 * static_cast<double>(f.unseen) / static_cast<double>(f.reports) : 0;
    // Each callback sees at most one new report.
    const double unseen_floor =
        f.reports > f.callbacks ? 100.0 * (1.0 - static_cast<double>(f.callbacks) / static_cast<double>(f.reports)) : 0.0;
    const double cycle_bound = 1.0 + f.callback_ms.max;

    std::printf("slidebridge-v%d-x86: slider path, simulated controller in pattern mode at 1000 reports/s, %.1f s\n",
                variant, to_ms(window) / 1000.0);
    std::printf("  %zu reports landed, %zu callbacks; callback p50 %.4f ms, max %.4f ms\n\n", f.reports, f.callbacks,
                f.callback_ms.p50, f.callback_ms.max);
    std::printf("  %-34s %-11s %-46s %s\n", "figure", "measured", "physical bound", "target");
    // The same figure of the timer wait run without the library, if it ran.
    auto wait_alone = [&](const char* before, double ms) {
        return library_wait.ran ? fmt("%swait alone %.3f ms", before, ms) : std::string();
    };
    const std::string one_cycle = fmt("<= 1 ms + callback = %.3f ms", cycle_bound);
    print_row("latency, reports seen: p50", fmt("%.3f ms", f.latency_ms.p50),
              fmt("~ half a cycle = %.3f ms", f.period_ms.mean / 2));
    print_row("                       p99", fmt("%.3f ms", f.latency_ms.p99), one_cycle, "<= 1.2 ms",
              f.latency_ms.p99 <= 1.2);
    print_row("                       max", fmt("%.3f ms", f.latency_ms.max), one_cycle);
    print_row("latency, every report: p50", fmt("%.3f ms", f.staleness_ms.p50),
              fmt("~ half a cycle = %.3f ms", f.period_ms.mean / 2));
    print_row("                       p99", fmt("%.3f ms", f.staleness_ms.p99), one_cycle, "<= 1.2 ms",
              f.staleness_ms.p99 <= 1.2);
    print_row("                       max", fmt("%.3f ms", f.staleness_ms.max), one_cycle);
    print_row("callback period p50", fmt("%.3f ms", f.period_ms.p50),
              ">= 1 ms + callback" + wait_alone("; ", library_wait.period_ms.p50), "<= 1.050 ms",
              std::fabs(f.period_ms.p50 - 1.0) <= 0.05);
    print_row("callback period p99", fmt("%.3f ms", f.period_ms.p99),
              wait_alone("", library_wait.period_ms.p99));
    print_row("callback period max", fmt("%.3f ms", f.period_ms.max),
              fmt("cycles over 2 ms: %zu", f.cycles_over_2ms) + wait_alone("; ", library_wait.period_ms.max));
    print_row("reports no callback saw", fmt("%.2f %%", unseen_share),
              fmt(">= 1 - callbacks / reports = %.2f %%", unseen_floor));
    print_row("2 ms touches that could be missed", fmt("%zu", f.unseen_runs_of_2),
              fmt("0 while every cycle < 2 ms; in cycles over 2 ms: %zu", f.runs_in_long_cycles), "0",
              f.unseen_runs_of_2 == 0);
    if (cpu_known) {
        const bool floors = library_wait.ran && sim_reads.ran;
        const double both = slider_cpu + input_cpu;
        const double floor = library_wait.cpu_percent + sim_reads.cpu_percent;
        auto without = [&](const char* what, const loop_figures& loop) {
            return loop.ran ? fmt("%s without the library: %.2f %%", what, loop.cpu_percent) : std::string();
        };
        print_row("slider thread CPU (of one core)", fmt("%.2f %%", slider_cpu), without("its wait", library_wait));
        print_row("input thread CPU", fmt("%.2f %%", input_cpu), without("its read loop", sim_reads));
        print_row("both threads CPU", fmt("%.2f %%", both),
                  floors ? fmt("both loops without the library: %.2f %%", floor) : std::string(), "< 2 %", both < 2.0);
        // Wine counts thread times in 10 ms ticks: each of the four deltas
        // may be off by one tick.
        const double tick_error = 100.0 * 0.010 * (2.0 / (to_ms(window) / 1000.0) + 2.0 / reference_seconds);
        if (floors)
            print_row("  of which the library's own", fmt("%.2f %%", both - floor),
                      fmt("both threads less both loops; +-%.2f %% (10 ms ticks)", tick_error));
    } else {
        std::printf("  thread CPU times could not be read\n");
    }

    std::printf("\n  the sim's stream as it landed in the block:\n");
    std::printf("  %-34s p50 %.3f  p99 %.3f  max %.3f ms; frames skipped %zu, torn reads %zu, times lost %zu\n",
                "report interval", f.report_interval_ms.p50, f.report_interval_ms.p99, f.report_interval_ms.max,
                f.frames_skipped, f.torn, f.lost_deliveries);
    auto print_stalls = [](const char* name, const std::vector<std::pair<double, double>>& stalls) {
        std::printf("  %-34s", name);
        for (std::size_t i = 0; i < stalls.size() && i < 8; ++i)
            std::printf(" %.2f ms at %.0f ms;", stalls[i].second, stalls[i].first);
        std::printf(stalls.empty() ? " none\n" : stalls.size() > 8 ? " ...\n" : "\n");
    };
    print_stalls("cycles over 2 ms", f.long_cycles);
    print_stalls("report gaps over 2 ms", f.long_gaps);
    std::printf("\n  the same loops without the library, %.0f s (period of one turn):\n", reference_seconds);
    print_reference("slider thread's 1 ms timer wait", library_wait);
    print_reference("input thread's read on the sim", sim_reads);
    print_reference("Sleep(1), alone", sleep_1);
    std::printf("\n");
    return 0;
}
