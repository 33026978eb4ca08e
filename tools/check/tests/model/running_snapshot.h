// A snapshot of a check where both sides run and were seen working: the
// model tests start from it and change what their case is about.
#pragma once

#include <string>

#include "snapshot.h"
#include "text_width.h"

inline check::snapshot running_snapshot() {
    check::snapshot facts;
    facts.variant = 1;
    facts.elapsed_s = 5;
    facts.x86 = {"slidebridge-v1-x86.dll", "C:\\game\\", "", false, check::side_status::running, "", 0x0102, 0, {},
                 "no version resource", "", ""};
    facts.x64 = {"slidebridge-v1-x64.dll", "C:\\game\\", "slidebridge-check-jvs.exe", false,
                 check::side_status::running, "", 0x0102, 0, {}, "no version resource", "", ""};
    facts.inputs.slider_callback_total = 5000;
    facts.inputs.jvs_poll_total = 5000;
    facts.inputs.cells_seen = 1;
    facts.inputs.beams_seen = 1;
    // Moved in whole: GCC 12 at -O3 warns on copying short literals into an
    // empty string (-Wrestrict, a false alarm).
    facts.keys.test_name = std::string(1, '1');
    facts.keys.service_name = std::string(1, '2');
    facts.keys.coin_name = std::string(1, '3');
    facts.probe.outcome = check::probe_facts::usable;
    facts.probe.report_length = 11;
    facts.probe.reports = 3;
    return facts;
}

// A check of the game's folder `folder` whose segatools.ini names variant
// 1's two DLLs, in settings with made-up names (the host's are its own).
inline void check_game_folder(check::snapshot& facts, const std::string& folder) {
    using slidebridge::word_size;
    facts.folder.game = folder;
    facts.keys.ini_found = true;
    facts.keys.ini_path = folder + "segatools.ini";
    facts.folder.ini_read = true;
    facts.folder.ini_dlls = {
        {{"plugins", "left", "slidebridge-v1-x86.dll", 4}, folder + "slidebridge-v1-x86.dll",
         check::ini_dll::slidebridge, 1, word_size::x86},
        {{"plugins", "right", "slidebridge-v1-x64.dll", 5}, folder + "slidebridge-v1-x64.dll",
         check::ini_dll::slidebridge, 1, word_size::x64},
    };
}

// The cells a row takes on the terminal (the width table is checked in
// check_width_test).
inline unsigned row_columns(const std::string& row) { return check::text_columns(row); }
