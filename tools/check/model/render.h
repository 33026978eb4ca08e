// The tool's three text layouts: the live view (drawn in place, one screen),
// the plain snapshot (for scripts, tests and logs) and the report file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "advice.h"
#include "screen_fit.h"
#include "snapshot.h"

namespace check {

// Each layout takes the snapshot and its verdict (advise(facts)), worked
// out once by the caller; the layouts decide nothing of their own.

// The live view: at most `height` lines, none wider than `width` columns,
// in a window `spare` columns wider. `unicode` shades the cells with block
// characters, otherwise with ASCII.
std::vector<std::string> render_live(const snapshot& facts, const advice& notes, unsigned width, unsigned height,
                                     bool unicode, unsigned spare = 1);

// One plain snapshot (lines ending in "\n"), number `index` of `total`.
std::string render_plain(const snapshot& facts, const advice& notes, int index, int total);

// Plain text for a console `width` columns wide: each line wrapped at
// spaces, a row's further rows under its value, a record's under its text.
// A width of 0 leaves the text as it is.
std::string wrap_plain(std::string_view text, unsigned width);

// Narrower than this (the window less its spare columns), the live view
// shows only a line asking for more room.
inline constexpr unsigned live_min_width = 74;

// What a help request needs beside the snapshot.
struct report_context {
    std::string windows_version;
    std::string tool_folder;
    std::string command_line;
    std::string written_at;  // local time, "2026-12-22 09:15:02"
    std::string working_folder;  // the folder the tool was started in
};

// The report file: versions, Windows, folders and files, the probe, the last
// snapshot and every kept log record. Lines end in "\r\n".
std::string render_report(const snapshot& facts, const advice& notes, const report_context& context);

// The same layouts for a caller that holds only the snapshot (the tests).
inline std::vector<std::string> render_live(const snapshot& facts, unsigned width, unsigned height, bool unicode,
                                            unsigned spare = 1) {
    return render_live(facts, advise(facts), width, height, unicode, spare);
}
inline std::string render_plain(const snapshot& facts, int index, int total) {
    return render_plain(facts, advise(facts), index, total);
}
inline std::string render_report(const snapshot& facts, const report_context& context) {
    return render_report(facts, advise(facts), context);
}

// How a report's first line starts: the tool writes over a file only when
// it starts so, as one of its reports.
inline constexpr std::string_view report_first_words = "slidebridge-check report, ";
// Whether a file's first bytes are those of a report.
bool is_report_start(std::string_view text);

}  // namespace check
