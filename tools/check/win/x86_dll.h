// The x86 DLL in the check's own process: loaded as the game's host loads it
// (slider, lights), with its slider callback and the pipe its log records
// come through.
#pragma once

#include <windows.h>

#include <string>

#include "check_state.h"
#include "chuni_io_host.h"

namespace check {

// The x86 DLL's exports; a null module until it is loaded.
extern host::chuni_io x86_io;

// Points this process's standard output at a pipe whose reader adds each
// record to the state's facts, where the slider callback writes too; for good, since the DLL looks the handle up for every
// record. Returns 0, or the OS error when the records cannot be collected.
DWORD start_x86_log(check_state& state);

// Loads the x86 DLL of the state's variant from `folder` and starts the
// slider, whose callback writes into the state.
// Its records go to the log pipe from the moment it is attached.
void start_x86_dll(check_state& state, const std::wstring& folder);

// Names the x86 DLL of the state's variant in `folder` without loading it,
// and why (`why`) it was not.
void hold_back_x86_dll(check_state& state, const std::wstring& folder, const std::string& why);

// The earlier run's last report, which the shared input block's backing
// file keeps, zeroed: the inputs shown are then this run's. Only for a
// controller the probe could open, which no other program then reads.
void clear_stale_report();

// Notes in the facts which libusb-1.0.dll the x86 DLL loaded (the probe's,
// `probed_path`, when it loaded none) and whether it is the one beside it
// in `x86_folder`, the only one the game has.
void note_libusb(check_state& state, const std::wstring& x86_folder, const std::string& probed_path);

// Stops the slider, then points the records at NUL and waits until the
// reader has taken what is left in the pipe. The input thread runs until the
// process ends; the DLL stays loaded.
void stop_x86_dll();

}  // namespace check
