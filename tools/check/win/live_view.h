// The live view: the screen drawn in place up to 10 times a second, when
// it changes, with its keys (q quits, l LED test, r report, i installs into
// a dropped folder that lacks the files, u twice goes back in a game's
// folder).
#pragma once

#include <atomic>
#include <string>

#include "check_state.h"

namespace check {

// Runs until the player quits, chooses to go back (facts.go_back_chosen) or
// `quit` is set; r writes the report to `report_path` (or where
// write_report_where_found finds room). Returns true when the player pressed
// the install key that the view offered.
bool run_live_view(check_state& state, bool unicode, const std::wstring& report_path, const std::wstring& tool_folder,
                   const std::wstring& work_folder, const std::atomic<bool>& quit);

// The live view while the probe finds the controller absent, held or on a
// driver libusb cannot use: it probes again every second until the
// controller is usable; r writes the report meanwhile. Returns false when
// the player quit first.
bool wait_for_controller(check_state& state, const std::wstring& x86_folder, bool unicode,
                         const std::wstring& report_path, const std::wstring& tool_folder,
                         const std::wstring& work_folder, const std::atomic<bool>& quit);

}  // namespace check
