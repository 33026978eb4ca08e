// What the player set for the DLLs: the test, service and coin keys in
// segatools.ini and the log filter SLIDEBRIDGE_LOG.
#pragma once

#include <string>

#include "snapshot.h"

namespace check {

// The JVS side's keys as the x64 DLL reads them, with their names on this
// keyboard.
key_bindings read_key_bindings();

// The game's segatools.ini in `game_folder` (with its trailing backslash)
// as the host reads it: its values that name a DLL, each with what its file
// is, or why the file could not be read.
void read_host_dll_settings(const std::wstring& game_folder, folder_facts& folder);

// Both DLLs read SLIDEBRIDGE_LOG when they are attached; "info" shows the
// input thread's start too, unless the player set a value of their own.
// Sets the variable where it is unset and notes the value in `facts`.
void choose_log_filter(snapshot& facts);

}  // namespace check
