// Loading the simulated controller at run time, as the library loads
// libusb-1.0.dll: the library's libusb table and the whole control API of
// sim_control.h, resolved by name. For programs that load the simulator
// themselves instead of linking its import library.
#pragma once

#include <windows.h>

#include <string>

#include "platform/usb_api.h"
#include "platform/win32/entry_point.h"
#include "platform/win32/usb_module.h"
#include "sim_control.h"

// The control API as pointers, each named as its function without "sim_".
struct sim_control_api {
#define SIM_CONTROL_FIELD(name) decltype(&::sim_##name) name;
    SIM_CONTROL_FUNCTIONS(SIM_CONTROL_FIELD)
#undef SIM_CONTROL_FIELD
};

// Loads the simulator at `path` and fills `usb` and `control` from it.
// Returns the module, or null with `error` set (the OS error of the load,
// or the first missing entry point); a failure leaves nothing loaded.
inline HMODULE load_sim_module(const std::wstring& path, slidebridge::usb_api& usb, sim_control_api& control,
                               std::string& error) {
    error.clear();
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        error = "LoadLibrary failed, os error " + std::to_string(GetLastError());
        return nullptr;
    }
    std::string missing;
    slidebridge::platform::resolve_usb_api(module, usb, missing);
#define SIM_CONTROL_RESOLVE(name) slidebridge::platform::resolve_entry_point(module, "sim_" #name, control.name, missing);
    SIM_CONTROL_FUNCTIONS(SIM_CONTROL_RESOLVE)
#undef SIM_CONTROL_RESOLVE
    if (!missing.empty()) {
        error = "no entry point " + missing;
        FreeLibrary(module);
        return nullptr;
    }
    return module;
}
