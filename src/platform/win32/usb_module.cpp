// Loading libusb-1.0.dll at run time, from this library's own folder first.
#include <windows.h>

#include <mutex>

#include "platform/usb_api.h"
#include "platform/platform.h"
#include "platform/win32/module_path.h"
#include "platform/win32/system_error.h"
#include "platform/win32/usb_module.h"

namespace slidebridge::platform {
namespace {

constexpr const wchar_t* usb_module_name = L"libusb-1.0.dll";

// Guards the table and the flag below, so that threads asking at the same time load the module
// once.
std::mutex usb_load_lock;
usb_api usb_table;
bool usb_loaded = false;

// The folder this DLL was loaded from, with a trailing backslash; empty
// when it cannot be told.
std::wstring own_folder() {
    HMODULE self = nullptr;
    // The function's own address identifies the module it lies in, whatever that file is called.
    // The reference count is left alone, so nothing has to be freed afterwards.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&own_folder), &self))
        return {};
    return module_folder(self);
}

}  // namespace

HMODULE load_usb_module(const std::wstring& folder) {
    std::wstring beside = folder + usb_module_name;
    // The altered search path makes the DLL's own dependencies load from its folder too. Once a
    // file is found there, its result is final: if it does not load, the usual search is not
    // tried. An empty folder skips this branch, as the bare name would be looked up in the current
    // directory.
    if (!folder.empty() && GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES)
        return LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return LoadLibraryW(usb_module_name);
}

// Goes through all entries even after a miss. `missing` must come in empty, since a name already
// in it is kept and would read as a failure.
void resolve_usb_api(HMODULE module, usb_api& table, std::string& missing) {
    resolve_entry_point(module, "libusb_init", table.init, missing);
    resolve_entry_point(module, "libusb_open_device_with_vid_pid", table.open_device_with_vid_pid, missing);
    resolve_entry_point(module, "libusb_set_configuration", table.set_configuration, missing);
    resolve_entry_point(module, "libusb_claim_interface", table.claim_interface, missing);
    resolve_entry_point(module, "libusb_release_interface", table.release_interface, missing);
    resolve_entry_point(module, "libusb_close", table.close, missing);
    resolve_entry_point(module, "libusb_interrupt_transfer", table.interrupt_transfer, missing);
    resolve_entry_point(module, "libusb_bulk_transfer", table.bulk_transfer, missing);
}

// Only success is remembered. After a failure the next call tries again from the start, so a DLL
// that turns up later is still found.
std::expected<const usb_api*, usb_load_failure> load_usb_api() {
    std::lock_guard<std::mutex> guard(usb_load_lock);
    if (usb_loaded) return &usb_table;

    HMODULE module = load_usb_module(own_folder());
    if (module == nullptr)
        return std::unexpected(usb_load_failure{usb_load_problem::not_loaded, system_error_text(GetLastError())});

    // Resolved into a local table first, so an attempt that fails halfway leaves the shared one
    // untouched.
    usb_api table{};
    std::string missing;
    resolve_usb_api(module, table, missing);
    if (!missing.empty()) {
        FreeLibrary(module);
        return std::unexpected(usb_load_failure{usb_load_problem::entry_missing, missing});
    }
    // The module stays loaded for the rest of the process.
    usb_table = table;
    // Set after the table is filled; from here on the table is not written again, so callers can
    // use the returned pointer without the lock.
    usb_loaded = true;
    return &usb_table;
}

}  // namespace slidebridge::platform
