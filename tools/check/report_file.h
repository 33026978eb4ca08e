// The report file a player attaches to a help request: the last snapshot
// with Windows, the folders and the command line.
#pragma once

#include <string>

#include "snapshot.h"

namespace check {

struct report_result {
    bool ok = false;
    std::string said;  // the sentence for the player: where it went, or why it could not be written
};

// Writes the report file; `work_folder` is the folder the tool was started
// in, which a game folder's check leaves for the game's.
report_result write_report(const std::wstring& path, const snapshot& view, const std::wstring& tool_folder,
                           const std::wstring& work_folder);

}  // namespace check
