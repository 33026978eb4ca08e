// The controller probe: libusb's own view of the controller before any DLL
// of the library is loaded.
#pragma once

#include <string>

#include "probe_outcomes.h"

namespace check {

// Opens the controller through the libusb-1.0.dll that the x86 DLL in
// `folder` (with a trailing backslash) will load, reads a few input reports
// with a 64-byte buffer, then releases the interface and closes the device
// again. libusb stays loaded: the x86 DLL then gets the same module.
probe_facts probe_controller(const std::wstring& folder);

// The version of libusb-1.0.dll in `folder` (or found by the DLL search),
// from libusb_get_version; empty when it cannot be loaded.
std::string libusb_version(const std::wstring& folder);

}  // namespace check
