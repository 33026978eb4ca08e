// Resolving a loaded module's entry points by name: the libusb loader, the
// host loader of the tools and tests, and the test programs all use this.
#pragma once

#include <windows.h>

#include <string>

namespace slidebridge::platform {

// Sets `entry` to the module's entry point `name`, or to null when it has
// none; then the first missing name is kept in `missing`. Returns whether
// it was found.
template <typename Function>
bool resolve_entry_point(HMODULE module, const char* name, Function& entry, std::string& missing) {
    entry = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (entry == nullptr && missing.empty()) missing = name;
    return entry != nullptr;
}

}  // namespace slidebridge::platform
