// Temp folders for Windows tests: each test points TMP and TEMP at a fresh
// folder of its own before anything asks for the temporary path, because
// Wine does not pass the Unix TMP through.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "shared_block/shared_block.h"

namespace test_support {

inline std::wstring make_fresh_temp_folder(const wchar_t* name) {
    wchar_t base[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, base);
    std::wstring root = std::wstring(base) + L"\\test-temp";
    CreateDirectoryW(root.c_str(), nullptr);
    std::wstring folder = root + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(GetTickCount64());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Points this process's temporary folder at a new empty folder and returns it.
inline std::wstring use_fresh_temp_folder(const wchar_t* name) {
    std::wstring folder = make_fresh_temp_folder(name);
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
    return folder;
}

inline bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The whole file, also while another process still writes it; empty when it
// cannot be opened.
inline std::string read_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// The block's mapping name, as the library names it.
inline std::wstring block_name() {
    const std::string_view name = slidebridge::shared_block_identifier;
    return std::wstring(name.begin(), name.end());
}

inline std::wstring block_file_in(const std::wstring& temp) { return temp + L"\\slidebridge\\" + block_name(); }

}  // namespace test_support
