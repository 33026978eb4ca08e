// What the Windows test programs share: text and path helpers, test cases
// that run in a child process of their own, and the library's log records
// captured from the process's standard output.
//
// The library keeps its state per process (slots filled once, threads that
// never stop, the logger set up at attach), so a scenario that needs a fresh
// library starts with RUN_IN_OWN_PROCESS(): the test program starts itself
// again with only that test selected, and the child runs the body.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace test_support {

// ---- Text and paths ----------------------------------------------------------

// ASCII text as a wide string.
inline std::wstring widen_ascii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A build-time path (a Unix path under Wine) as a Windows path; Wine shows
// the Unix root as drive Z:.
inline std::wstring windows_path(const char* path) {
    std::wstring converted = widen_ascii(path);
    for (wchar_t& c : converted)
        if (c == L'/') c = L'\\';
    if (path[0] == '/') converted = L"Z:" + converted;
    return converted;
}

// The value of an environment variable; empty when it is unset or longer
// than two paths.
inline std::wstring environment(const wchar_t* name) {
    wchar_t value[MAX_PATH * 2];
    DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(value, length) : std::wstring();
}

// ---- Test cases in processes of their own ---------------------------------------

// True in a process started to run one test of its parent.
bool is_child();

struct child_result {
    DWORD exit_code = 0;
    bool finished = false;  // false: not started, or killed after the time limit
    std::string out;        // the child's standard output (gtest's report)
    std::string err;        // the child's standard error
};

// A child started by start_current_test_in_child and not yet waited for.
struct started_child {
    bool started = false;
    PROCESS_INFORMATION process{};
    std::wstring out_path;
    std::wstring err_path;
};

// Starts this program again with only the current test selected, marked as
// a child, its standard output and error going to files of their own. The
// child works in `folder` (empty: this process's working folder); the
// creation flags go to CreateProcess (a debugger passes its own).
started_child start_current_test_in_child(const std::wstring& folder = {}, DWORD creation_flags = 0);

// Waits for the child, kills it after the time limit, and collects what it
// wrote.
child_result wait_for_child(started_child& child, DWORD timeout_ms = 120000);

// Runs the current test in a child process and waits for it to end.
child_result run_current_test_in_child(DWORD timeout_ms = 120000, const std::wstring& folder = {});

// Expects the child to have ended in time, run its one test and passed.
// Lines of its output that begin with "measured:" are echoed.
void expect_child_passed(const child_result& child);

// Runs the current test in a child and expects it to pass.
void expect_child_passes(DWORD timeout_ms = 120000, const std::wstring& folder = {});

// First statement of a scenario: the parent hands the scenario to a child
// process and returns; the child goes on with the body.
#define RUN_IN_OWN_PROCESS()                       \
    do {                                           \
        if (!::test_support::is_child()) {         \
            ::test_support::expect_child_passes(); \
            return;                                \
        }                                          \
    } while (0)

// ---- Log records ------------------------------------------------------------------

// Points one of the process's standard handles (standard output unless told
// otherwise) at a new file while it lives: the library writes each record
// there at once. The C runtime's own streams, which gtest uses, keep their
// handles.
class record_capture {
public:
    explicit record_capture(std::wstring path, DWORD std_handle = STD_OUTPUT_HANDLE);
    ~record_capture();
    record_capture(const record_capture&) = delete;
    record_capture& operator=(const record_capture&) = delete;

    // False when the file could not be created (the handle is left alone).
    bool is_open() const { return file_ != INVALID_HANDLE_VALUE; }

    // Everything written so far.
    std::string all() const;
    // What was written since the previous take.
    std::string take();

private:
    std::wstring path_;
    DWORD std_handle_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE previous_ = nullptr;
    std::size_t consumed_ = 0;
};

// ---- A host thread that outlives the library --------------------------------

// A host thread that makes one call into the library (one that writes a
// record), then waits until it is let go: the host frees the library in
// between, and the thread must still end.
struct parked_call {
    explicit parked_call(std::function<std::int32_t()> call);
    ~parked_call();
    parked_call(const parked_call&) = delete;
    parked_call& operator=(const parked_call&) = delete;

    // Waits up to timeout_ms for the call to return; false when it did not.
    bool wait_until_made(DWORD timeout_ms = 10000) const;
    // Lets the thread end and waits up to timeout_ms for it; false when it
    // did not end in time.
    bool release_and_join(DWORD timeout_ms);

    std::function<std::int32_t()> call;
    std::atomic<std::int32_t> status{0};
    std::atomic<bool> made{false};
    HANDLE go = nullptr;
    HANDLE thread = nullptr;
};

}  // namespace test_support
