// Helpers of the device-side end-to-end tests. The library's state is
// set-once per process (the device slot is never emptied, the input thread
// never stops), so every scenario runs in a child process of the test
// program, loads the real x86 DLL the way the host does, captures the DLL's
// log records and records what reaches the host's slider callback.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chuni_io_host.h"
#include "qpc_clock.h"
#include "test_support.h"
#include "test_variants.h"
#include "variant_reports.h"

namespace device_test {

// ---- Scenarios in processes of their own -------------------------------
//
// RUN_IN_OWN_PROCESS() and the child process helpers of test_support.h.

using test_support::child_result;
using test_support::expect_child_passes;
using test_support::is_child;
using test_support::run_current_test_in_child;

// ---- The library --------------------------------------------------------

// Loads slidebridge-v<variant>-x86.dll from `folder` (with a trailing
// backslash; empty: this program's folder). The log filter is set for the
// DLL's attach; null leaves it unset (error records only). Fails the test
// when the DLL or an export is missing.
host::chuni_io load_device_side(int variant, const wchar_t* log_filter = nullptr, const std::wstring& folder = {});

using test_support::windows_path;

// ---- Log records --------------------------------------------------------

// Points this process's standard output at a file in `folder`: every record
// the library writes from now on lands there.
void capture_log_records(const std::wstring& folder);

// All whole records captured so far, one line each, without the line end;
// a line still being written is left out.
std::vector<std::string> log_records();

// Records equal to `line` / starting with `prefix`.
std::size_t count_records(const std::string& line);
std::size_t count_records_starting(const std::string& prefix);

// The captured records as one text, for failure messages.
std::string records_text();

// ---- The host's slider callback -----------------------------------------

using cells = std::array<std::uint8_t, 32>;

// Three independent recorders; recorder<N> is a slider callback.
template <int N>
void recorder(const std::uint8_t* pressures);

extern template void recorder<0>(const std::uint8_t*);
extern template void recorder<1>(const std::uint8_t*);
extern template void recorder<2>(const std::uint8_t*);

std::uint64_t callback_count(int which);
cells last_cells(int which);

// The recorder notes the QueryPerformanceCounter time of the first callback
// whose cells equal the target, from the moment the target is set.
void set_target(int which, const cells& target);
bool target_reached(int which, long long* qpc = nullptr);

// ---- Waiting, time, threads ----------------------------------------------

// Polls `condition` about every millisecond until it holds or the time is up.
// The default is generous: a condition that holds ends the wait at once, and
// a busy two-core machine may take seconds for what takes milliseconds idle.
bool wait_for(const std::function<bool()>& condition, DWORD timeout_ms = 10000);

using host::qpc_ms;
using host::qpc_now;

// The ids of this process's threads, sorted.
std::vector<DWORD> thread_ids();

// Ids in thread_ids() that are not in `before`.
std::vector<DWORD> threads_since(const std::vector<DWORD>& before);

// Each thread's id and the module its start address lies in, for messages.
std::string describe_threads(const std::vector<DWORD>& ids);

// While it lives, this thread holds the loader lock: a thread created
// meanwhile waits in its DLL attach and runs its body only afterwards.
class loader_lock_hold {
public:
    loader_lock_hold();
    ~loader_lock_hold();
    loader_lock_hold(const loader_lock_hold&) = delete;
    loader_lock_hold& operator=(const loader_lock_hold&) = delete;
    bool held() const { return held_; }

private:
    bool held_ = false;
    ULONG_PTR cookie_ = 0;
};

// User plus kernel CPU time in seconds.
double process_cpu_seconds();
double thread_cpu_seconds(HANDLE thread);

// ---- Imports ---------------------------------------------------------------

// Replaces the module's import of kernel32's `name` and returns the
// original, null when the module does not import it.
void* replace_import(HMODULE module, const char* name, void* replacement);

// ---- Files -----------------------------------------------------------------

bool write_file(const std::wstring& path, const void* data, std::size_t size);

// ---- Fixture ----------------------------------------------------------------

// Scenarios run once per protocol variant (test_variants.h).
class variant_scenario : public testing::TestWithParam<int> {
protected:
    int variant() const { return GetParam(); }
    std::size_t report_length() const { return test_support::report_length_of(variant()); }
    // How this variant's report looks.
    const variant_reports::layout& layout() const { return variant_reports::layout_of(variant()); }
    // A fresh temporary folder for the block, the records captured there.
    std::wstring fresh_folder(const wchar_t* name);
    std::wstring temp;
};

inline const std::string error_prefix = "ERROR slidebridge -> ";

using test_support::every_variant;
using test_support::variant_name;

}  // namespace device_test
