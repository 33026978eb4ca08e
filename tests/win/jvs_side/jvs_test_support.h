// Helpers of the JVS-side Windows tests: the x64 DLLs from the dist folder,
// keys injected with SendInput, the test's own view of the shared block,
// captured log records, and child processes of the test program.
//
// The library keeps its state per process (block slot, key bindings read
// once, coin counter), so each scenario runs in a child process of the test
// program: a parent TEST starts the program again with a filter that selects
// one DISABLED_ case of the JvsChild fixture, in a fresh working folder and
// a fresh temporary folder, and expects it to pass.
#pragma once

#include <windows.h>

#include "process_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/chuni_io_host.h"
#include "test_folders.h"

namespace jvs_test {

using test_support::handle_count;
using test_support::mapped_view_count;

inline constexpr const wchar_t* block_name = L"fcfe5b1100568d65af167d81acbed71d";
inline constexpr std::int32_t status_failed = static_cast<std::int32_t>(0x80004005);

inline constexpr WORD default_test_key = 0x31;
inline constexpr WORD default_service_key = 0x32;
inline constexpr WORD default_coin_key = 0x33;

inline std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Build-tree paths come in as Unix paths; Wine shows the Unix root as drive Z:.
inline std::wstring windows_path(const char* unix_path) {
    std::wstring path = L"Z:" + widen(unix_path);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

inline std::wstring environment(const wchar_t* name) {
    wchar_t value[MAX_PATH * 2];
    DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(value, length) : std::wstring();
}

// ---- Variants ---------------------------------------------------------------

// The variant a child case runs with: "v1" or "v2", set by its parent.
inline std::string child_variant() {
    std::wstring value = environment(L"SLIDEBRIDGE_TEST_VARIANT");
    return std::string(value.begin(), value.end());
}

inline std::size_t report_size_of(const std::string& variant) { return variant == "v1" ? 11 : 36; }

inline std::wstring x64_dll_path(const std::string& variant) {
    return windows_path(SLIDEBRIDGE_TEST_DIST_DIR) + L"\\slidebridge-" + widen(variant) + L"-x64.dll";
}

// ---- Keys -------------------------------------------------------------------

inline void send_key(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u) << "SendInput failed, os error " << GetLastError();
}

inline void press(WORD key) { send_key(key, true); }
inline void release(WORD key) { send_key(key, false); }

// Down and up in one injection: the key is up again at once, and only the
// "pressed since the previous query" bit tells of the press.
inline void tap(WORD key) {
    INPUT inputs[2]{};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, inputs, sizeof(INPUT)), 2u) << "SendInput failed, os error " << GetLastError();
}

// The test's own key query. It consumes the "pressed since the previous
// query" bit, which is shared by every caller in the Wine prefix: true means
// nobody queried the key since it was pressed.
inline bool unqueried_press(WORD key) { return (GetAsyncKeyState(key) & 0x0001) != 0; }

// Key up and its pressed-since bit consumed: what an earlier process or case
// left behind is gone.
inline void reset_keys(std::initializer_list<WORD> keys) {
    for (WORD key : keys) {
        release(key);
        GetAsyncKeyState(key);
    }
}

// ---- The test's own view of the shared block ----------------------------------

// Opens the named mapping that the library created or opened, and maps it,
// so the test can write report bytes as the device side would.
struct block_view {
    HANDLE mapping = nullptr;
    volatile std::uint8_t* bytes = nullptr;

    block_view() {
        mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, block_name);
        if (mapping != nullptr)
            bytes = static_cast<volatile std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    }
    ~block_view() {
        if (bytes != nullptr) UnmapViewOfFile(const_cast<std::uint8_t*>(bytes));
        if (mapping != nullptr) CloseHandle(mapping);
    }
    block_view(const block_view&) = delete;
    block_view& operator=(const block_view&) = delete;

    bool is_open() const { return bytes != nullptr; }
    void fill(std::uint8_t value, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) bytes[i] = value;
    }
};

inline long long file_size(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// ---- What the process holds ---------------------------------------------------


// ---- Log records --------------------------------------------------------------

// Points the process's standard output handle at a file while it lives: the
// library writes each record there at once. The C runtime's own stdout, used
// by gtest, keeps its handle.
struct captured_records {
    std::wstring path;
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE previous = nullptr;
    std::size_t consumed = 0;

    captured_records() {
        wchar_t folder[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, folder);
        path = std::wstring(folder) + L"\\records.txt";
        file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           0, nullptr);
        previous = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, file);
    }
    ~captured_records() {
        SetStdHandle(STD_OUTPUT_HANDLE, previous);
        CloseHandle(file);
    }
    captured_records(const captured_records&) = delete;
    captured_records& operator=(const captured_records&) = delete;

    // What the library wrote since the previous call.
    std::string take() {
        HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        std::string all;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
        CloseHandle(reader);
        std::string fresh = consumed < all.size() ? all.substr(consumed) : std::string();
        consumed = all.size();
        return fresh;
    }
};

// ---- Child processes ----------------------------------------------------------

using environment_list = std::vector<std::pair<std::wstring, std::wstring>>;

// Runs the process and waits for it; returns its exit code, or -1 (and a
// test failure) when it could not start or did not end in time; it is then
// ended.
inline long run_process(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                        DWORD timeout_ms) {
    std::wstring command = L"\"" + program + L"\" " + arguments;
    // The child writes its gtest output into the same streams as this process.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE process = GetCurrentProcess();
    DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &startup.hStdInput, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    DuplicateHandle(process, GetStdHandle(STD_OUTPUT_HANDLE), process, &startup.hStdOutput, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    DuplicateHandle(process, GetStdHandle(STD_ERROR_HANDLE), process, &startup.hStdError, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    PROCESS_INFORMATION info{};
    BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  folder.c_str(), &startup, &info);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        if (handle != nullptr) CloseHandle(handle);
    if (!started) {
        ADD_FAILURE() << "could not start the child, os error " << GetLastError();
        return -1;
    }
    long code = -1;
    if (WaitForSingleObject(info.hProcess, timeout_ms) == WAIT_OBJECT_0) {
        DWORD exit_code = 0;
        GetExitCodeProcess(info.hProcess, &exit_code);
        code = static_cast<long>(exit_code);
    } else {
        ADD_FAILURE() << "the child did not end within " << timeout_ms << " ms";
        TerminateProcess(info.hProcess, 99);
        WaitForSingleObject(info.hProcess, INFINITE);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

// Marks, in the child's working folder, that a child case really ran: a
// filter that selects nothing would pass too.
inline constexpr const wchar_t* child_ran_marker = L"child-ran";

// Runs JvsChild.DISABLED_<name> of this program in a new process with the
// given variant, a fresh working folder and a fresh TMP/TEMP, and expects it
// to pass.
inline void expect_child_passes(const char* name, const std::string& variant, const environment_list& extra = {}) {
    SCOPED_TRACE(std::string(name) + " " + variant);
    std::wstring work = test_support::make_fresh_temp_folder(L"work");
    test_support::use_fresh_temp_folder(L"temp");
    SetEnvironmentVariableW(L"SLIDEBRIDGE_TEST_VARIANT", widen(variant).c_str());
    for (const auto& [key, value] : extra) SetEnvironmentVariableW(key.c_str(), value.c_str());

    wchar_t self[MAX_PATH];
    std::wstring program(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    long code = run_process(program,
                            L"--gtest_filter=JvsChild.DISABLED_" + widen(name) + L" --gtest_also_run_disabled_tests",
                            work, 240000);

    for (const auto& entry : extra) SetEnvironmentVariableW(entry.first.c_str(), nullptr);
    EXPECT_EQ(code, 0) << "the child case failed";
    EXPECT_TRUE(test_support::file_exists(work + L"\\" + child_ran_marker)) << "the child case did not run";
}

// The fixture of the child cases: the variant's x64 DLL loaded as the host
// loads it, with no log filter set and the default keys up.
class JvsChild : public ::testing::Test {
protected:
    void SetUp() override {
        CloseHandle(CreateFileW(child_ran_marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        variant = child_variant();
        ASSERT_TRUE(variant == "v1" || variant == "v2") << "run by a parent test only";
        report_size = report_size_of(variant);
        temp = environment(L"TEMP");
        reset_keys({default_test_key, default_service_key, default_coin_key});
        SetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", nullptr);
        std::string error;
        io = host::load_chuni_io(x64_dll_path(variant), error);
        ASSERT_NE(io.module, nullptr) << error;
    }
    void TearDown() override {
        for (WORD key : {default_test_key, default_service_key, default_coin_key}) release(key);
    }

    std::uint16_t coin_total() {
        std::uint16_t total = 0;
        io.jvs_read_coin_counter(&total);
        return total;
    }

    std::string variant;
    std::size_t report_size = 0;
    std::wstring temp;
    host::chuni_io io;
};

}  // namespace jvs_test
