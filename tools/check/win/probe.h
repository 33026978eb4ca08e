// The controller probe: libusb's own view of the controller before any DLL
// of the library is loaded.
#pragma once

#include <string>

#include "probe_outcomes.h"

namespace check {

// Opens the controller through the libusb-1.0.dll that the x86 DLL in
// `folder` (with a trailing backslash) will load, reads a few input reports
// with a 64-byte buffer, then releases the interface and closes the device
// again. libusb is unloaded again, so that the x86 DLL loads the
// libusb-1.0.dll it chooses itself.
probe_facts probe_controller(const std::wstring& folder);

// The same probe, once a second while the view waits for a controller:
// libusb-1.0.dll and its context stay from one probe to the next, and only
// the device list is read again. end_waiting_probes unloads them, before
// the x86 DLL is loaded.
probe_facts probe_while_waiting(const std::wstring& folder);
void end_waiting_probes();

// The version of libusb-1.0.dll in `folder` (or found by the DLL search),
// from libusb_get_version; empty when it cannot be loaded.
std::string libusb_version(const std::wstring& folder);

}  // namespace check
