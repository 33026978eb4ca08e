// The controller probe and the facts about files and Windows that the tool
// shows: the Windows side of slidebridge-check outside its main loop.
#pragma once

#include <string>

#include "check_model.h"

namespace check {

// Opens the controller through the libusb-1.0.dll that the x86 DLL in
// `folder` (with a trailing backslash) will load, reads a few input reports
// with a 64-byte buffer, then releases the interface and closes the device
// again. libusb stays loaded: the x86 DLL then gets the same module.
probe_facts probe_controller(const std::wstring& folder);

// The version of libusb-1.0.dll in `folder` (or found by the DLL search),
// from libusb_get_version; empty when it cannot be loaded.
std::string libusb_version(const std::wstring& folder);

// The version in a file's version resource: its product version text, else
// its file version numbers; a sentence when the file has no version resource.
std::string file_version(const std::wstring& path);

// UTF-8 of a wide text.
std::string utf8(const std::wstring& text);

// "Windows 10.0 build 19045", with Wine's version when it runs under Wine.
std::string windows_version();

}  // namespace check
