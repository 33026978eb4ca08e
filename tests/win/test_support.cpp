// What the Windows test programs share: text and path helpers, test cases in
// child processes of their own, and the log records they capture.
#include "test_support.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <utility>

#include "platform/win32/module_path.h"
#include "test_folders.h"

namespace test_support {
namespace {

// Reruns the current gtest case in a second copy of the test program, swaps a standard handle for
// a file, and holds a thread alive after its call. The environment variable below is what tells
// the two processes apart: the parent sets it just around CreateProcessW, and is_child looks for
// it. A test therefore has to branch on is_child, or the child would launch a child in turn.
// Output travels through files that are read back once the child has ended, so a chatty child
// cannot block on a full pipe.
constexpr const wchar_t* child_variable = L"SLIDEBRIDGE_TEST_CHILD";

// A file the child inherits as one of its standard handles.
HANDLE create_inheritable_output(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0,
                       nullptr);
}

}  // namespace

// ---- Test cases in processes of their own ---------------------------------------

bool is_child() { return GetEnvironmentVariableW(child_variable, nullptr, 0) != 0; }

started_child start_current_test_in_child(const std::wstring& folder, DWORD creation_flags) {
    started_child child;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(info->test_suite_name()) + "." + info->name();

    // The quotes keep a program path with spaces in one piece. The filter names exactly one case,
    // such as Suite.Name, so the child runs nothing else.
    std::wstring command = L"\"" + slidebridge::platform::module_path(nullptr) +
                           L"\" --gtest_color=no --gtest_filter=" + widen_ascii(filter);

    std::wstring outputs = make_fresh_temp_folder(L"child");
    child.out_path = outputs + L"\\stdout.txt";
    child.err_path = outputs + L"\\stderr.txt";
    HANDLE out = create_inheritable_output(child.out_path);
    HANDLE err = create_inheritable_output(child.err_path);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot create the child's output files, os error " << GetLastError();
        for (HANDLE handle : {out, err})
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        return child;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    // A null environment argument makes the child copy this process's variables, so the marker
    // must be set before the call and cleared after it; otherwise is_child would turn true in the
    // parent as well.
    SetEnvironmentVariableW(child_variable, L"1");
    child.started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, creation_flags, nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), &startup, &child.process);
    // Saved at once, because the cleanup calls that follow may overwrite the last error.
    DWORD start_error = GetLastError();
    SetEnvironmentVariableW(child_variable, nullptr);
    CloseHandle(out);
    CloseHandle(err);
    if (!child.started) ADD_FAILURE() << "CreateProcess failed, os error " << start_error;
    return child;
}

// Clears started, so the handles are closed only once and a second call, or one after a failed
// start, returns a default result.
child_result wait_for_child(started_child& child, DWORD timeout_ms) {
    child_result result;
    if (!std::exchange(child.started, false)) return result;
    result.finished = WaitForSingleObject(child.process.hProcess, timeout_ms) == WAIT_OBJECT_0;
    if (!result.finished) {
        TerminateProcess(child.process.hProcess, 0xDEAD);
        // TerminateProcess only requests the end; waiting makes sure the exit code is final and
        // the output files are no longer written.
        WaitForSingleObject(child.process.hProcess, INFINITE);
    }
    GetExitCodeProcess(child.process.hProcess, &result.exit_code);
    CloseHandle(child.process.hThread);
    CloseHandle(child.process.hProcess);
    result.out = read_file(child.out_path);
    result.err = read_file(child.err_path);
    return result;
}

child_result run_current_test_in_child(DWORD timeout_ms, const std::wstring& folder) {
    started_child child = start_current_test_in_child(folder);
    return wait_for_child(child, timeout_ms);
}

void expect_child_passed(const child_result& child) {
    std::istringstream lines(child.out);
    // Forwards the child's measurements, which would otherwise stay hidden in its captured output
    // when the test passes.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("measured:", 0) == 0) std::cout << line << '\n';
    EXPECT_TRUE(child.finished) << "the child did not end in time\n" << child.out << child.err;
    EXPECT_EQ(child.exit_code, 0u) << child.out << child.err;
    // A filter that selects nothing passes too: make sure the test ran.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out << child.err;
}

void expect_child_passes(DWORD timeout_ms, const std::wstring& folder) {
    expect_child_passed(run_current_test_in_child(timeout_ms, folder));
}

// ---- Log records ------------------------------------------------------------------

record_capture::record_capture(std::wstring path, DWORD std_handle) : path_(std::move(path)), std_handle_(std_handle) {
    file_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0,
                        nullptr);
    if (!is_open()) return;
    // Kept for the destructor, which puts it back before closing the file. Captures of the same
    // handle must therefore end in reverse order of their creation.
    previous_ = GetStdHandle(std_handle_);
    SetStdHandle(std_handle_, file_);
}

record_capture::~record_capture() {
    if (!is_open()) return;
    SetStdHandle(std_handle_, previous_);
    CloseHandle(file_);
}

std::string record_capture::all() const { return read_file(path_); }

std::string record_capture::take() {
    std::string written = all();
    // With 10 bytes consumed and 25 written, this returns the last 15; with nothing new it returns
    // an empty string.
    std::string fresh = consumed_ < written.size() ? written.substr(consumed_) : std::string();
    consumed_ = written.size();
    return fresh;
}

namespace {

DWORD WINAPI run_parked_call(void* parameter) {
    auto* self = static_cast<parked_call*>(parameter);
    self->status = self->call();
    // Set after status, so whoever sees made finds the result already stored. The thread then
    // stays alive until go is signaled.
    self->made = true;
    WaitForSingleObject(self->go, INFINITE);
    return 0;
}

}  // namespace

parked_call::parked_call(std::function<std::int32_t()> made_call) : call(std::move(made_call)) {
    // Created before the thread that waits on it. Manual reset keeps it signaled, so setting it
    // again in the destructor does no harm.
    go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread = CreateThread(nullptr, 0, run_parked_call, this, 0, nullptr);
}

parked_call::~parked_call() {
    if (thread != nullptr) {
        // A thread that failed to end is left to the process's end.
        SetEvent(go);
        WaitForSingleObject(thread, 1000);
        CloseHandle(thread);
    }
    if (go != nullptr) CloseHandle(go);
}

bool parked_call::wait_until_made(DWORD timeout_ms) const {
    // Polls about every millisecond; a timeout of 0 just reports the current state.
    for (ULONGLONG deadline = GetTickCount64() + timeout_ms; !made && GetTickCount64() < deadline;) Sleep(1);
    return made;
}

bool parked_call::release_and_join(DWORD timeout_ms) {
    SetEvent(go);
    // On a timeout the thread handle is kept, so the caller or the destructor can wait again;
    // after success it is null and the destructor skips the wait.
    if (WaitForSingleObject(thread, timeout_ms) != WAIT_OBJECT_0) return false;
    CloseHandle(thread);
    thread = nullptr;
    return true;
}

}  // namespace test_support
