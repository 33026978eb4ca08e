// The full path and folder of a loaded module, also past MAX_PATH: shared by the
// libusb loader and by the host loader of the tools and tests.
#pragma once

#include <windows.h>

#include <string>

namespace slidebridge::platform {

// The path of a loaded module (null: the running program); empty when it
// cannot be told. A cut-off path fills the buffer, which then grows up to
// the longest path Windows has.
inline std::wstring module_path(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

// The folder of a loaded module, with a trailing backslash; empty when it
// cannot be told.
inline std::wstring module_folder(HMODULE module) {
    std::wstring path = module_path(module);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace slidebridge::platform
