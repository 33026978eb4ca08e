// The advice on how the game's folder is set up: what --install could not
// put in place, a folder that is not the game's, DLLs of another variant
// under this variant's names, the shared memory between the two processes,
// and the command to run again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "advice_notes.h"
#include "snapshot.h"

namespace check {

// What kept --install from putting its files in place, one problem per
// cause: a folder this user may not write is one problem naming the folder.
void add_install_problems(const snapshot& facts, std::vector<std::string>& problems);
// Whether --install failed to put its files in place: a file missing from
// the game's folder then follows from a problem already told.
bool install_failed(const snapshot& facts);
// A game folder without the host's segatools.ini (a problem), and other
// slidebridge DLLs beside the two it checks (a hint).
void add_game_folder_notes(const snapshot& facts, advice& notes);
// A DLL whose version information gives another variant than its name or
// the controller's.
void add_dll_variant_problems(const snapshot& facts, std::vector<std::string>& problems);

// Whether a record of either DLL says the shared memory could not be set up.
bool shared_memory_failed(const snapshot& facts);
// What stands in its way, with what to do; empty while no record says so.
std::string shared_memory_problem(const snapshot& facts);

// "run slidebridge-check --game FOLDER again" for a game folder's check,
// "start slidebridge-check again" otherwise.
std::string command_again(const snapshot& facts);
// A folder as a command line takes it: without a trailing backslash (a
// drive's root keeps its own), in quotes where cmd needs them.
std::string folder_argument(std::string folder);

// Whether the LED test has lights to drive: the x86 DLL runs and opened
// the controller.
bool led_test_possible(const snapshot& facts);

}  // namespace check
