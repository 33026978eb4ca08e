// Finding and loading libusb-1.0.dll: shared by the library's own loader
// and by programs that probe the controller before they load the library.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/entry_point.h"

namespace slidebridge {
struct usb_api;
}

namespace slidebridge::platform {

// Loads libusb-1.0.dll from `folder` (with a trailing backslash) when it is
// there, else by the usual DLL search. Null on failure, with GetLastError set.
// Its entry points are resolved with resolve_entry_point.
HMODULE load_usb_module(const std::wstring& folder);

// Resolves the entry points of the library's table (platform/usb_api.h)
// from a loaded libusb-1.0.dll; the first missing one is kept in `missing`.
void resolve_usb_api(HMODULE module, usb_api& table, std::string& missing);

}  // namespace slidebridge::platform
