// Measures the device side at the simulated controller's report rate: the
// reports the input thread takes per second, the slider callback rate, and
// the CPU time of the library's input and slider threads per second of run.
// A measurement, not a test: it prints numbers and asserts nothing;
// scripts/bench runs it for both variants.
//
//   device_side_measure [variant number] [seconds] [report rate in Hz]
//
// Runs from the simulated controller's folder. The library's threads are the
// ones that appear in the process with chuni_io_slider_init (input thread)
// and chuni_io_slider_start (slider thread). The input thread's CPU time
// includes the simulated controller's wait for the next report inside the
// read (a sleep, so little CPU), which the real libusb spends in the kernel
// instead. Wine counts thread times in 10 ms ticks.
#include <windows.h>


#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/variants.h"
#include "chuni_io_host.h"
#include "process_threads.h"
#include "qpc_clock.h"
#include "sim_control.h"
#include "test_folders.h"

namespace {

std::atomic<std::uint64_t> callbacks{0};

void count_callback(const std::uint8_t*) { callbacks.fetch_add(1, std::memory_order_relaxed); }

std::vector<DWORD> thread_ids() { return host::process_thread_ids(); }

// The one thread that is in the process now but not in `before`, or null.
HANDLE new_thread(const std::vector<DWORD>& before) {
    std::vector<DWORD> now = thread_ids(), added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
    if (added.size() != 1) return nullptr;
    return OpenThread(THREAD_QUERY_INFORMATION, FALSE, added[0]);
}

double seconds(FILETIME time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 1e7;
}

double thread_cpu(HANDLE thread) {
    FILETIME created, ended, kernel, user;
    if (thread == nullptr || !GetThreadTimes(thread, &created, &ended, &kernel, &user)) return 0;
    return seconds(kernel) + seconds(user);
}

// CPU seconds per second; Wine counts in ticks, so a tiny delta may round below zero.
double per_second(double cpu_delta, double elapsed) { return std::max(0.0, cpu_delta / elapsed); }

double process_cpu() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    return seconds(kernel) + seconds(user);
}

}  // namespace

int main(int argc, char** argv) {
    const int variant = argc > 1 ? std::atoi(argv[1]) : 1;
    const double run_seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    const unsigned rate_hz = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1000;
    if (!slidebridge::is_variant(variant) || run_seconds <= 0 || sim_set_report_rate(rate_hz) != 0) {
        std::fprintf(stderr, "usage: device_side_measure [variant number] [seconds] [report rate in Hz]\n");
        return 2;
    }
    test_support::use_fresh_temp_folder(L"measure");
    SetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", nullptr);
    sim_set_variant(variant);
    sim_set_mode(SIM_MODE_PATTERN);

    std::string error;
    std::wstring dll = host::program_folder() + slidebridge::dll_file_name(variant, slidebridge::word_size::x86);
    host::chuni_io io = host::load_chuni_io(dll, error);
    if (io.module == nullptr) {
        std::fprintf(stderr, "cannot load the DLL: %s\n", error.c_str());
        return 1;
    }

    std::vector<DWORD> before = thread_ids();
    if (io.slider_init() != 0) {
        std::fprintf(stderr, "chuni_io_slider_init failed\n");
        return 1;
    }
    Sleep(100);
    HANDLE input_thread = new_thread(before);
    before = thread_ids();
    io.slider_start(count_callback);
    Sleep(100);
    HANDLE slider_thread = new_thread(before);
    if (input_thread == nullptr || slider_thread == nullptr) {
        std::fprintf(stderr, "cannot tell the library's threads apart\n");
        return 1;
    }
    Sleep(1000);  // settle

    const long long t0 = host::qpc_now();
    const unsigned long long delivered0 = sim_reports_delivered(), reads0 = sim_reads_made();
    const std::uint64_t callbacks0 = callbacks.load();
    const double input0 = thread_cpu(input_thread), slider0 = thread_cpu(slider_thread);
    const double main0 = thread_cpu(GetCurrentThread()), process0 = process_cpu();

    Sleep(static_cast<DWORD>(run_seconds * 1000));

    const double elapsed = host::seconds_since(t0);
    const double delivered = static_cast<double>(sim_reports_delivered() - delivered0) / elapsed;
    const double reads = static_cast<double>(sim_reads_made() - reads0) / elapsed;
    const double callback_rate = static_cast<double>(callbacks.load() - callbacks0) / elapsed;
    const double input_cpu = per_second(thread_cpu(input_thread) - input0, elapsed);
    const double slider_cpu = per_second(thread_cpu(slider_thread) - slider0, elapsed);
    const double main_cpu = per_second(thread_cpu(GetCurrentThread()) - main0, elapsed);
    const double process = per_second(process_cpu() - process0, elapsed);
    io.slider_stop();

    std::printf("variant v%d, simulated controller at %u Hz, %.2f s measured\n", variant, rate_hz, elapsed);
    std::printf("reports delivered:      %8.1f per s\n", delivered);
    std::printf("reads made:             %8.1f per s\n", reads);
    std::printf("slider callbacks:       %8.1f per s\n", callback_rate);
    std::printf("input thread CPU:       %8.1f ms per s\n", input_cpu * 1000);
    std::printf("slider thread CPU:      %8.1f ms per s\n", slider_cpu * 1000);
    std::printf("main thread CPU:        %8.1f ms per s\n", main_cpu * 1000);
    std::printf("process CPU:            %8.1f ms per s\n", process * 1000);
    std::printf("process minus main:     %8.1f ms per s\n", (process - main_cpu) * 1000);
    return 0;
}
