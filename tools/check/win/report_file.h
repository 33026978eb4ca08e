// The report file a player attaches to a help request: the last snapshot
// with Windows, the folders and the command line.
#pragma once

#include <string>

#include "advice_notes.h"
#include "snapshot.h"

namespace check {

struct report_result {
    bool ok = false;
    std::string said;  // the sentence for the player: where it went, or why it could not be written
};

// The sentence that refuses `path` for the report when it names a device
// (which is never opened) or a file other than an earlier report is there;
// empty when the report may go there.
std::string refuse_report_file(const std::wstring& path);

// Writes the report file, but never over a file that is not an earlier
// report, with the snapshot's verdict `notes`; `work_folder` is the folder
// the tool was started in, which a game folder's check leaves for the game's.
report_result write_report(const std::wstring& path, const snapshot& view, const advice& notes,
                           const std::wstring& tool_folder, const std::wstring& work_folder);

// The live view's r: the report where the player can find it. At `path`,
// or when it cannot be written there, under the same name in the tool's own
// folder, then in the user's Documents folder; the sentence says where it
// went and why not at `path`.
report_result write_report_where_found(const std::wstring& path, const snapshot& view, const advice& notes,
                                       const std::wstring& tool_folder, const std::wstring& work_folder);

}  // namespace check
