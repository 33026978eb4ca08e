// CPU time of the benchmark's threads and of the wineserver. Under Wine each
// thread is a Linux task and the wineserver a Linux process; their schedstat
// files, read through Wine's drive Z: (the Linux root), count the
// nanoseconds each ran. Without the Linux pids, the threads' CPU comes from
// GetThreadTimes, which Wine counts in 10 ms ticks, and the server's is not
// known.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace latency_bench {

extern int linux_pid;   // this process, 0 when not known
extern int server_pid;  // its wineserver, 0 when not known
extern std::string bench_cores;  // the Linux cores it runs on ("2,3"), empty when not known

// The wineserver's running time in ns, -1 when not known. It is one thread,
// so its main task's schedstat is all of it.
long long server_cpu_ns();

// Busy time in ns so far of bench_cores (all but the idle and iowait
// ticks of /proc/stat, at Linux's USER_HZ of 100), -1 when not known.
long long cores_busy_ns();

// This process's running time in ns so far, its ended threads too (utime
// and stime of /proc/<pid>/stat, in ticks of 10 ms), -1 when not known.
long long process_cpu_ns();

// True when the Linux process runs a program whose command line holds `name`.
bool linux_process_runs(int pid, const char* name);

// The Linux process whose command line holds the token, or 0. A process
// this program starts under Wine is no Linux child of it, so it finds
// itself by a token on its own command line.
int linux_process_with(const std::string& token);

// The Linux tasks of this process, ascending; empty when not known.
std::vector<int> linux_tasks();

// The one task in `now` that is not in `before`, or 0.
int one_new_task(const std::vector<int>& before, const std::vector<int>& now);

// A thread of this process: its Windows id and, when known, its Linux task.
struct thread_ref {
    DWORD id = 0;
    int task = 0;
};

// Running time of the thread in ns: from its Linux task when known, else
// kernel plus user time from GetThreadTimes; -1 when neither can be read.
long long thread_cpu_ns(const thread_ref& thread);

std::vector<DWORD> threads_not_in(const std::vector<DWORD>& now, const std::vector<DWORD>& before);

// Share of one core, in percent, of a CPU time over a wall time in clock
// ticks; -1 when either end of the CPU time is not known.
double core_percent(long long cpu_start_ns, long long cpu_end_ns, long long wall_ticks);

}  // namespace latency_bench
