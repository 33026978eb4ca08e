// Finding and loading libusb-1.0.dll: shared by the library's own loader
// and by programs that probe the controller before they load the library.
#pragma once

#include <windows.h>

#include <string>

namespace slidebridge::platform {

// Loads libusb-1.0.dll from `folder` (with a trailing backslash) when it is
// there, else by the usual DLL search. Null on failure, with GetLastError set.
HMODULE load_usb_module(const std::wstring& folder);

// Resolves one entry point; the first one that is missing is named.
template <typename Function>
void resolve_usb_entry(HMODULE module, const char* name, Function& entry, std::string& missing) {
    entry = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (entry == nullptr && missing.empty()) missing = name;
}

}  // namespace slidebridge::platform
