// --uninstall: going back in a game's folder to what it held before
// slidebridge (install_plan.h says what goes and what comes back).
#pragma once

#include <string>
#include <vector>

namespace check {

struct uninstall_result {
    bool done = false;               // every step was done (or there was none)
    std::vector<std::string> lines;  // what was removed and put back, a line each
};

// Finishes or undoes an install that was cut short, then removes every
// slidebridge DLL and its kept copies from `game_folder` (with a trailing
// backslash) and puts back the libusb-1.0.dll the first install replaced.
// Stops at the first file it cannot change, and says how to finish.
uninstall_result uninstall_files(const std::wstring& game_folder);

}  // namespace check
