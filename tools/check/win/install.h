// --install: the variant's two DLLs and libusb-1.0.dll put into the game's
// folder all together or not at all (install_plan.h has the steps), with
// the files they replace kept beside them; and the first thing every check
// of a game's folder does, finishing or undoing an install that a kill or a
// power cut stopped.
#pragma once

#include <string>
#include <vector>

#include "snapshot.h"

namespace check {

struct install_result {
    bool in_place = false;           // all three files are now in the game's folder (install_files)
    std::vector<std::string> lines;  // what was copied, replaced and kept, for the screen
    std::vector<install_failure> failures;  // the files not put in place
    std::string missing;  // a source that is missing, so that nothing was copied
};

// Copies slidebridge-vN-x86.dll and libusb-1.0.dll from `x86_folder` and
// slidebridge-vN-x64.dll from `x64_folder` into `game_folder` (all with a
// trailing backslash). Variant 0 copies nothing and says why. Every new
// file is written and flushed before any file of the game is touched; when
// one cannot be put in place, every file is left as it was.
install_result install_files(int variant, const std::wstring& x86_folder, const std::wstring& x64_folder,
                             const std::wstring& game_folder);

// Finishes the install that a kill or a power cut stopped in `game_folder`
// (with a trailing backslash) once it had written its journal, or removes
// what one stopped earlier left; says what it did in `lines`, and in
// `failures` the file that could be neither put in place nor back. Nothing
// to do: no lines.
install_result recover_install(const std::wstring& game_folder);

}  // namespace check
