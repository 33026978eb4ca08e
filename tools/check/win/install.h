// --install: the variant's two DLLs and libusb-1.0.dll copied into the
// game's folder, each through a temporary name, with the files they
// replace kept beside them.
#pragma once

#include <string>
#include <vector>

#include "snapshot.h"

namespace check {

struct install_result {
    bool in_place = false;           // all three files are now in the game's folder
    std::vector<std::string> lines;  // what was copied, replaced and kept, for the screen
    std::vector<install_failure> failures;  // the files not put in place
    std::string missing;  // a source that is missing, so that nothing was copied
};

// Copies slidebridge-vN-x86.dll and libusb-1.0.dll from `x86_folder` and
// slidebridge-vN-x64.dll from `x64_folder` into `game_folder` (all with a
// trailing backslash). Variant 0 copies nothing and says why.
install_result install_files(int variant, const std::wstring& x86_folder, const std::wstring& x64_folder,
                             const std::wstring& game_folder);

}  // namespace check
