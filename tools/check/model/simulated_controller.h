// The test-only simulated controller (tests/sim_libusb), a libusb-1.0.dll
// that the probe tells by its control API: what the check says about it.
// It checks the DLLs as a real controller does, but none of its files may
// reach a game's folder, and no game's folder is ready with it.
#pragma once

#include <string>

#include "snapshot.h"

namespace check {

// The function of the simulator's control API the probe looks for; no
// libusb-1.0.dll has it (scripts/package refuses one that does).
inline constexpr const char* simulator_export = "sim_reset";

// ", simulated controller" for the titles when the probe's libusb-1.0.dll
// is the simulator, else empty.
std::string simulated_title_note(const snapshot& facts);

// The problem of a game's folder checked (--game) or to be filled
// (--install) with the simulator; empty when there is none.
std::string simulated_controller_problem(const snapshot& facts);

// The next step of a check of the simulator's folder that went well: none
// of its files for a game.
std::string simulated_controller_next_step(const snapshot& facts);

// The install line of an --install that copied nothing because its files
// came with the simulator.
std::string simulated_install_refused(const snapshot& facts);

}  // namespace check
