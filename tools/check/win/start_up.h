// slidebridge-check's start-up: the options, the folders they name, what
// ends the tool before any check (--help, --version, a folder that cannot be
// checked, --uninstall), and the window's process, which runs the check in a process of
// its own (checking_process).
#pragma once

#include <optional>
#include <string>

#include "options.h"

namespace check {

// The folders the check uses.
struct folders {
    std::wstring x86;
    std::wstring x64;
    std::wstring tool;
    std::wstring game;    // --game, --install or --uninstall, empty otherwise
    std::wstring work;    // the folder the tool was started in (a game's check then moves to the game's)
    std::wstring report;  // the report's full path
};

// Reads the command line into `chosen` and the folders it names into
// `where`. Returns the exit status when this process's work ends here, after
// saying why: --help, --version, an option or a folder that cannot be
// checked, or the window's process once the checking process has ended.
// Returns none in the checking process, which then runs the check.
std::optional<int> start_up(options& chosen, folders& where);

}  // namespace check
