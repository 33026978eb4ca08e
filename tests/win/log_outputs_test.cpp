// The logger's real outputs in the x64 DLL: a record reaches the debugger
// and the process's standard output, the same bytes once each; a process
// without standard output still gets it on the debugger; filter warnings go
// to standard error; a filter value that is not valid text counts as unset.
//
// Each case runs again in a child process of this program, started with
// this program as its debugger, so the test sees every OutputDebugStringA
// text. The child points its standard output and error at files in its
// working folder, sets the filter, loads the DLL and fails
// chuni_io_jvs_init, which writes one error record. The logger is set up
// once per process, so every case needs a process of its own anyway.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/chuni_io_host.h"
#include "jvs_side/jvs_test_support.h"
#include "test_folders.h"
#include "test_support.h"

namespace {

using test_support::environment;
using test_support::file_exists;
using test_support::read_file;

const std::string failed_acquire_record =
    "ERROR slidebridge -> Could not acquire shared memory: \"Failed to create/open shared memory "
    "fcfe5b1100568d65af167d81acbed71d: An unexpected OS error occurred, os error 183\"\n";

struct output_case {
    const char* name;
    const wchar_t* filter;  // SLIDEBRIDGE_LOG in the child; nullptr leaves it unset
    bool has_stdout;        // false: the child has no standard output handle at all
    bool record_expected;
    const char* expected_stderr;
};

const output_case output_cases[] = {
    {"Unset", nullptr, true, true, ""},
    {"NoStandardOutput", nullptr, false, true, ""},
    {"Off", L"off", true, false, ""},
    // Parsed twice, so warned twice; the value's "off" still silences the record.
    {"BadLevel", L"off,x=loud", true, false,
     "warning: invalid logging spec 'loud', ignoring it\n"
     "warning: invalid logging spec 'loud', ignoring it\n"},
    // The same shape with an unpaired surrogate as the level: the whole value
    // is not text, so neither its "off" nor a warning may appear. A lossy
    // conversion (U+FFFD, '?', the unit dropped) would silence the record.
    {"NotValidText", L"off,x=\xD800", true, true, ""},
};

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const output_case& c, std::ostream* out) { *out << c.name; }

constexpr const wchar_t* stdout_file = L"stdout.txt";
constexpr const wchar_t* stderr_file = L"stderr.txt";

// What a debugged child left: how it ended and the texts it passed to
// OutputDebugString, in order.
struct debugged_run {
    test_support::child_result child;
    std::vector<std::string> debug_texts;
};

// Runs the current test again as a debugged child working in `folder`, and
// its debug loop until the child has exited.
debugged_run run_under_debugger(const std::wstring& folder) {
    debugged_run run;
    test_support::started_child child = test_support::start_current_test_in_child(folder, DEBUG_ONLY_THIS_PROCESS);
    if (!child.started) return run;
    const HANDLE process = child.process.hProcess;

    for (;;) {
        DEBUG_EVENT event;
        // Only a guard against a hung child; the loop ends on its exit event.
        if (!WaitForDebugEvent(&event, 60000)) {
            ADD_FAILURE() << "no debug event from the child for 60 s, os error " << GetLastError();
            TerminateProcess(process, 99);
            DebugActiveProcessStop(child.process.dwProcessId);
            break;
        }
        DWORD continue_status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile != nullptr) CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The loader's breakpoint is the debugger's to take; every other
            // exception goes back to the child as if nobody watched.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                continue_status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
            EXPECT_EQ(info.fUnicode, 0) << "a wide debug text";
            std::string text(info.nDebugStringLength, '\0');
            SIZE_T got = 0;
            EXPECT_TRUE(ReadProcessMemory(process, info.lpDebugStringData, text.data(), text.size(), &got))
                << "os error " << GetLastError();
            text.resize(got);
            // The length counts the terminating NUL.
            if (!text.empty() && text.back() == '\0') text.pop_back();
            run.debug_texts.push_back(text);
            break;
        }
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continue_status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
    }
    run.child = test_support::wait_for_child(child, 10000);
    return run;
}

void fail_jvs_init(const output_case& c);

class LogOutputs : public ::testing::TestWithParam<output_case> {};

TEST_P(LogOutputs, WhatEachOutputReceives) {
    const output_case& c = GetParam();
    if (test_support::is_child()) {
        fail_jvs_init(c);
        return;
    }
    std::wstring work = test_support::make_fresh_temp_folder(L"log-work");
    debugged_run run = run_under_debugger(work);

    test_support::expect_child_passed(run.child);
    ASSERT_TRUE(file_exists(work + L"\\" + stderr_file)) << "the child did not capture its standard error";

    const std::vector<std::string> expected_texts =
        c.record_expected ? std::vector<std::string>{failed_acquire_record} : std::vector<std::string>{};
    EXPECT_EQ(run.debug_texts, expected_texts);
    if (c.has_stdout) {
        std::string written = read_file(work + L"\\" + stdout_file);
        EXPECT_EQ(written, c.record_expected ? failed_acquire_record : "");
        if (run.debug_texts.size() == 1) {
            EXPECT_EQ(written, run.debug_texts[0]) << "the two outputs differ";
        }
    }
    EXPECT_EQ(read_file(work + L"\\" + stderr_file), c.expected_stderr);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogOutputs, ::testing::ValuesIn(output_cases),
                         [](const ::testing::TestParamInfo<output_case>& info) { return std::string(info.param.name); });

// The child's side of a case.
void fail_jvs_init(const output_case& c) {
    // A file where the block's folder belongs: the block can be neither
    // created nor opened, and the failed init writes its record.
    std::wstring temp = test_support::use_fresh_temp_folder(L"temp");
    HANDLE taken = CreateFileW((temp + L"\\slidebridge").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(taken, INVALID_HANDLE_VALUE);
    CloseHandle(taken);

    // The library's standard output and error, captured in files of the
    // working folder; a case without standard output has no handle at all.
    const HANDLE previous_out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::optional<test_support::record_capture> out;
    if (c.has_stdout) {
        out.emplace(stdout_file);
        ASSERT_TRUE(out->is_open());
    } else {
        SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    }
    test_support::record_capture err(stderr_file, STD_ERROR_HANDLE);
    ASSERT_TRUE(err.is_open());
    SetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", c.filter);
    // The value must arrive unchanged, unpaired surrogate included, or the
    // case would test something else.
    EXPECT_EQ(environment(L"SLIDEBRIDGE_LOG"), c.filter != nullptr ? c.filter : L"");

    std::string error;
    host::chuni_io io = host::load_chuni_io(jvs_test::x64_dll_path(slidebridge::variants[0].number), error);
    std::int32_t status = io.module != nullptr ? io.jvs_init() : 0;
    if (!c.has_stdout) SetStdHandle(STD_OUTPUT_HANDLE, previous_out);
    ASSERT_NE(io.module, nullptr) << error;
    EXPECT_EQ(status, E_FAIL);
}

}  // namespace
