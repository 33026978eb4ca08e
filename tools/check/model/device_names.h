// Names that Windows opens as a device, not as a file: the console (CON,
// CONIN$, CONOUT$), NUL, PRN, AUX, the serial and printer ports (COM0-9,
// LPT0-9, and the superscript ¹²³ forms), in any case, with or without an
// extension or a folder before them, and any path in the device namespace
// (\\.\ or \\?\ followed by anything but a drive or UNC path). Opening one
// to read it can wait for ever.
#pragma once

#include <string_view>

namespace check {

// `path` in UTF-8.
bool is_device_name(std::string_view path);

}  // namespace check
