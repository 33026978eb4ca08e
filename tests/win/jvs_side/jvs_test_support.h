// Helpers of the JVS-side Windows tests: the x64 DLLs from the dist folder,
// keys injected with SendInput, the test's own view of the shared block, and
// the fixture of the scenarios.
//
// The library keeps its state per process (block slot, key bindings read
// once, coin counter), so each scenario starts with RUN_IN_OWN_PROCESS() and
// runs once per variant in a child process of the test program, in a fresh
// working folder and a fresh temporary folder.
#pragma once

#include <windows.h>

#include "process_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/chuni_io_host.h"
#include "test_folders.h"
#include "test_support.h"
#include "test_variants.h"
#include "variant_reports.h"

namespace jvs_test {

using test_support::environment;
using test_support::handle_count;
using test_support::mapped_view_count;
using test_support::windows_path;

inline constexpr WORD default_test_key = 0x31;
inline constexpr WORD default_service_key = 0x32;
inline constexpr WORD default_coin_key = 0x33;

// ---- Variants ---------------------------------------------------------------

inline std::wstring x64_dll_path(int variant) {
    return windows_path(SLIDEBRIDGE_TEST_DIST_DIR) + L"\\" + slidebridge::dll_file_name(variant, slidebridge::word_size::x64);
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
        mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, test_support::block_name().c_str());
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

// ---- The scenarios' fixture -----------------------------------------------------

// Each test file derives its suite from it, run for every variant
// (test_variants.h). In the child it works in a fresh
// working folder (where .\segatools.ini and records.txt belong) and a fresh
// temporary folder, with the variant's x64 DLL loaded as the host loads it,
// no log filter set and the default keys up. In the parent it does nothing:
// RUN_IN_OWN_PROCESS() hands the scenario on.
class jvs_scenario : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!test_support::is_child()) return;
        variant = GetParam();
        report_size = test_support::report_length_of(variant);
        layout = &variant_reports::layout_of(variant);
        ASSERT_TRUE(SetCurrentDirectoryW(test_support::make_fresh_temp_folder(L"work").c_str()));
        temp = test_support::use_fresh_temp_folder(L"temp");
        reset_keys({default_test_key, default_service_key, default_coin_key});
        SetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", nullptr);
        std::string error;
        io = host::load_chuni_io(x64_dll_path(variant), error);
        ASSERT_NE(io.module, nullptr) << error;
    }
    void TearDown() override {
        if (!test_support::is_child()) return;
        for (WORD key : {default_test_key, default_service_key, default_coin_key}) release(key);
    }

    std::uint16_t coin_total() {
        std::uint16_t total = 0;
        io.jvs_read_coin_counter(&total);
        return total;
    }

    int variant = 0;
    std::size_t report_size = 0;
    const variant_reports::layout* layout = nullptr;  // how this variant's report looks
    std::wstring temp;
    host::chuni_io io;
};

using test_support::every_variant;
using test_support::variant_name;

}  // namespace jvs_test
