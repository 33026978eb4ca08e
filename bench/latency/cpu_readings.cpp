// CPU time of the benchmark's threads and of the wineserver.
#include "cpu_readings.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "bench_clock.h"

namespace latency_bench {

// Reads CPU times from Linux's /proc through Wine's drive Z: and falls back on the Windows thread
// times for a thread whose Linux task is not known. The three globals are zero or empty until the
// program fills them in, and a reading that needs one gives -1, or an empty list, while it is
// unset. The readings are running totals in nanoseconds: a caller takes one before and one after a
// stretch of time and hands both to core_percent, which passes a -1 on.
int linux_pid = 0;
int server_pid = 0;
std::string bench_cores;

namespace {

std::string proc_path(int pid) { return "Z:\\proc\\" + std::to_string(pid); }

constexpr long long ns_per_tick = 10'000'000;  // Linux's USER_HZ of 100

// The start of a Linux /proc file, or nothing when it cannot be read.
bool read_proc_file(const std::string& path, std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // One read of at most 8192 bytes: a longer file is cut there, and an empty one counts as
    // unreadable.
    char buffer[8192];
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
    // strtoll leaves `end` at the start when it finds no number, which tells an unreadable text
    // from a true 0.
    return end == text.c_str() ? -1 : ns;
}

}  // namespace

long long cores_busy_ns() {
    std::string text;
    if (bench_cores.empty() || !read_proc_file("Z:\\proc\\stat", text)) return -1;
    // The commas at both ends let a core match only as a whole entry: "12,3" becomes ",12,3,",
    // which holds no ",2,". A range such as "2-3" would match no core.
    const std::string list = "," + bench_cores + ",";
    long long busy = 0;
    int found = 0;
    // Looking for a newline before "cpu" passes over the first line of /proc/stat, the sum over
    // all cores, which would count everything twice.
    for (std::size_t at = 0; (at = text.find("\ncpu", at)) != std::string::npos; ++at) {
        const char* p = text.c_str() + at + 4;
        char* end = nullptr;
        const long core = std::strtol(p, &end, 10);
        if (end == p) continue;
        std::string entry = ",";
        entry += std::to_string(core);
        entry += ',';
        if (list.find(entry) == std::string::npos) continue;
        long long ticks[8] = {};
        // `end` stands just past the core's number, so the eight calls read the columns in order.
        for (long long& t : ticks) t = std::strtoll(end, &end, 10);
        for (int i = 0; i < 8; ++i)
            if (i != 3 && i != 4) busy += ticks[i];  // user nice system (idle iowait) irq softirq steal
        ++found;
    }
    return found == 0 ? -1 : busy * ns_per_tick;
}

long long process_cpu_ns() {
    std::string text;
    if (linux_pid == 0 || !read_proc_file(proc_path(linux_pid) + "\\stat", text)) return -1;
    // The program's name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are counted from the last one.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // After the name: the state is field 3, utime and stime fields 14 and 15.
    char* p = const_cast<char*>(text.c_str()) + close + 2;
    // field[i] is the file's field i + 3, so utime is field[11] and stime field[12]. The state is
    // a letter: strtoll gives 0 for it and the inner loop steps over it.
    long long field[13] = {};
    for (long long& f : field) {
        while (*p == ' ') ++p;
        char* end = nullptr;
        f = std::strtoll(p, &end, 10);
        p = end;
        while (*p != ' ' && *p != '\0') ++p;
    }
    // 150 + 50 ticks are 200 x 10,000,000 ns, or 2 s.
    return (field[11] + field[12]) * ns_per_tick;
}

long long server_cpu_ns() { return server_pid == 0 ? -1 : schedstat_ns(proc_path(server_pid) + "\\schedstat"); }

bool linux_process_runs(int pid, const char* name) {
    std::string text;
    if (pid <= 0 || !read_proc_file(proc_path(pid) + "\\cmdline", text)) return false;
    // NUL bytes part the arguments in cmdline. The string keeps them and find goes past them, so a
    // later argument matches too.
    return text.find(name) != std::string::npos;
}

int linux_process_with(const std::string& token) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int found = 0;
    do {
        // atoi gives 0 for names such as "self" or "..", which drops them. The first match ends
        // the scan, so the token must belong to one process.
        if (const int pid = std::atoi(entry.cFileName); pid > 0 && linux_process_runs(pid, token.c_str())) found = pid;
    } while (found == 0 && FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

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
    // set_difference in one_new_task needs both lists sorted.
    std::sort(tasks.begin(), tasks.end());
    return tasks;
}

int one_new_task(const std::vector<int>& before, const std::vector<int>& now) {
    std::vector<int> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
    // With two new tasks it is open which one is meant, so that gives 0 as well: from {10, 11} to
    // {10, 11, 15} gives 15, to {10, 11, 15, 16} gives 0.
    return added.size() == 1 ? added[0] : 0;
}

long long thread_cpu_ns(const thread_ref& thread) {
    if (thread.task != 0)
        return schedstat_ns(proc_path(linux_pid) + "\\task\\" + std::to_string(thread.task) + "\\schedstat");
    HANDLE handle = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread.id);
    if (handle == nullptr) return -1;
    FILETIME created, exited, kernel, user;
    const BOOL ok = GetThreadTimes(handle, &created, &exited, &kernel, &user);
    CloseHandle(handle);
    if (!ok) return -1;
    // A FILETIME is two 32-bit halves counting units of 100 ns, hence the shift here and the
    // factor of 100 below.
    auto value = [](FILETIME t) { return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (value(kernel) + value(user)) * 100;
}

// Keeps the order of `now` and, unlike one_new_task, needs neither list sorted.
std::vector<DWORD> threads_not_in(const std::vector<DWORD>& now, const std::vector<DWORD>& before) {
    std::vector<DWORD> added;
    for (DWORD id : now)
        if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
    return added;
}

double core_percent(long long cpu_start_ns, long long cpu_end_ns, long long wall_ticks) {
    if (cpu_start_ns < 0 || cpu_end_ns < 0) return -1;
    // 30,000,000 ns of CPU over 1 s of wall time is 3 %. The wall time must be above 0.
    return 100.0 * (static_cast<double>(cpu_end_ns - cpu_start_ns) / 1e9) / (to_ms(wall_ticks) / 1000.0);
}

}  // namespace latency_bench
