// The live view's i key: a game's folder that was dropped on the tool (or
// named with --game) and lacks slidebridge's files is offered the install
// that --install does, in one key press.
#pragma once

#include <string>

#include "snapshot.h"

namespace check {

// The key that installs into the game's folder.
inline constexpr char install_key = 'i';

// Whether the live view offers the key: a game's folder without one of the
// variant's two DLLs or without libusb-1.0.dll beside them, a controller
// whose variant is known (the pair to copy), and the release's own files
// to copy (not the simulated controller's).
bool install_offered(const snapshot& facts);

// The next step that offers it: what i copies, from where to where.
std::string install_offer_step(const snapshot& facts);

}  // namespace check
