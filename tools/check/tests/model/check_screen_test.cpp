// The screens of slidebridge-check, which need no DLL: where the live view
// puts a touched cell, how its lines wrap and fit a window, and the report.
#include <gtest/gtest.h>

#include <algorithm>

#include "advice.h"
#include "probe_outcomes.h"
#include "render.h"
#include "running_snapshot.h"
#include "text_width.h"

namespace {

// Cell c is drawn at columns 9 + 2c of the slider rows, where the header
// numbers it, and listed with its exact pressure.
TEST(LiveView, TouchedCellSitsUnderItsNumber) {
    for (int cell : {0, 1, 7, 30, 31}) {
        check::snapshot facts = running_snapshot();
        facts.inputs.pressures[cell] = 0xA0;
        std::vector<std::string> lines = check::render_live(facts, 120, 40, false);
        auto row = [&](std::string_view name) {
            for (const std::string& line : lines)
                if (line.starts_with(name)) return line;
            return std::string();
        };
        std::string pressure = row("pressure ");
        std::string slider = row("slider ");
        ASSERT_EQ(pressure.size(), 9u + 64u);
        for (int other = 0; other < check::cell_count; ++other) {
            EXPECT_EQ(pressure[9 + 2 * other], other == cell ? '6' : '.') << cell;
            EXPECT_EQ(slider.substr(9 + 2 * other, 2), other == cell ? "**" : ". ") << cell;
        }
        EXPECT_EQ(row("touched ").substr(9), std::to_string(cell) + ":160");
        if (cell % 4 == 0) {
            EXPECT_EQ(row("cell ").substr(9 + 2 * cell, std::to_string(cell).size()), std::to_string(cell));
        }
    }
}

TEST(LiveView, TooNarrowAWindowAsksToBeWidened) {
    check::snapshot facts = running_snapshot();
    for (unsigned width : {20u, 60u, check::live_min_width - 1}) {
        std::vector<std::string> lines = check::render_live(facts, width, 30, true);
        ASSERT_EQ(lines.size(), 1u) << width;
        EXPECT_TRUE(lines[0].starts_with(width < 40 ? "Widen this window" : "Widen this window to 75 columns"))
            << lines[0];
        EXPECT_LE(lines[0].size(), width);
    }
    EXPECT_GT(check::render_live(facts, check::live_min_width, 30, true).size(), 10u);
}

// Wrapped rows give back the text: the same words in order, none cut
// unless longer than a row, every further row indented.
TEST(LiveView, LongLinesWrapUnderTheirValue) {
    const std::string path = "report   report written to C:\\Users\\someone\\Downloads\\slidebridge-0.1.0\\"
                             "slidebridge-check-report-for-the-help-request.txt";
    struct wrap_case {
        std::string text;
        unsigned width;
        std::vector<std::string> rows;
    } cases[] = {
        {"versions check 0.1.0+g1234567, x86 DLL 0.1.0+g1234567, x64 DLL 0.1.0+g1234567, libusb 1.0.26.11724", 74,
         {"versions check 0.1.0+g1234567, x86 DLL 0.1.0+g1234567, x64 DLL", "         0.1.0+g1234567, libusb 1.0.26.11724"}},
        {"short", 74, {"short"}},
        // No break inside the label: a long word is cut at the row's end.
        {"report   " + std::string(80, 'x'), 74, {"report   " + std::string(65, 'x'), "         " + std::string(15, 'x')}},
        {"status   ! one two three", 16, {"status   ! one", "           two", "           three"}},
    };
    for (const wrap_case& entry : cases) {
        unsigned indent = entry.text.starts_with("status") ? 11 : 9;
        EXPECT_EQ(check::wrap_line(entry.text, entry.width, indent), entry.rows) << entry.text;
    }
    std::vector<std::string> rows = check::wrap_line(path, 75, 9);
    std::string joined;
    for (const std::string& row : rows) {
        EXPECT_LE(row_columns(row), 75u) << row;
        joined += row.substr(&row == &rows[0] ? 0 : 9);
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "report   report written to");
    EXPECT_EQ(joined, "report   report written to" + path.substr(27)) << joined;
}

// The lowest rank goes first, whole, the topmost of equal rank first; what
// stays keeps its order, and the verdict stays.
TEST(LiveView, SmallWindowsDropDetailFirst) {
    using check::line_rank;
    const std::vector<check::screen_line> lines = {
        {"title", line_rank::action, 2},       {"versions a b c d", line_rank::detail, 9},
        {"slider", line_rank::inputs, 9},      {"", line_rank::spacing, 0},
        {"old record", line_rank::log_record, 4}, {"new record", line_rank::log_record, 4},
        {"status   ! no controller is attached", line_rank::verdict, 11},
    };
    struct fit_case {
        unsigned width, height;
        std::vector<std::string> rows;
    } cases[] = {
        {40, 9, {"title", "versions a b c d", "slider", "", "old record", "new record",
                 "status   ! no controller is attached"}},
        {40, 6, {"title", "versions a b c d", "slider", "", "new record", "status   ! no controller is attached"}},
        {40, 4, {"title", "versions a b c d", "slider", "status   ! no controller is attached"}},
        {40, 3, {"title", "slider", "status   ! no controller is attached"}},
        // Wrapped rows count: the verdict's three rows leave room for one line.
        {22, 4, {"title", "status   ! no", "           controller", "           is attached"}},
        {22, 2, {"status   ! no", "           controller"}},
    };
    for (const fit_case& entry : cases)
        EXPECT_EQ(check::fit_lines(lines, entry.width, entry.height), entry.rows) << entry.width << "x" << entry.height;
}

// A 15-row window without a controller: the status and the whole problem,
// at every width from the narrowest the view takes.
TEST(LiveView, FifteenRowsKeepTheVerdict) {
    check::snapshot facts = running_snapshot();
    facts.probe.outcome = check::probe_facts::none;
    facts.probe.devices = 4;
    facts.x86.init_result = static_cast<std::int32_t>(0x80004005);
    check::add_log_line(facts.log, "x86", "ERROR slidebridge -> Could not initialize controller: \"Device not found.\"");
    facts.led_test = "LED test: nothing was sent: the 32-bit side (slider, lights) did not open the controller";
    const std::vector<std::string> problems = check::advise(facts).problems;
    ASSERT_EQ(problems.size(), 2u);
    for (unsigned width : {check::live_min_width, 77u, 97u}) {
        std::vector<std::string> rows = check::render_live(facts, width, 15, true);
        ASSERT_LE(rows.size(), 15u);
        std::string words;
        for (const std::string& row : rows) {
            EXPECT_LE(row_columns(row), width) << row;
            if (row.starts_with("status   ! ") || row.starts_with("         ")) words += row.substr(9) + " ";
        }
        EXPECT_TRUE(rows[0].starts_with("slidebridge-check ")) << rows[0];
        auto at = std::find_if(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("status   ! "); });
        ASSERT_NE(at, rows.end()) << width;
        // Each problem's words, in order, with only the wrapping's spaces between them.
        for (const std::string& problem : problems) {
            std::string squeezed, seen;
            for (char c : problem) if (c != ' ') squeezed += c;
            for (char c : words) if (c != ' ') seen += c;
            EXPECT_NE(seen.find(squeezed), std::string::npos) << width << ": " << problem;
        }
    }
}

// The check of a folder this user may not write in, after --install, as
// the live view gets it.
check::snapshot read_only_install() {
    check::snapshot facts = running_snapshot();
    check_game_folder(facts, "C:\\Users\\someone\\Games\\chuni\\");
    facts.install.requested = true;
    facts.wine = true;
    for (const char* file : {"slidebridge-v1-x86.dll", "slidebridge-v1-x64.dll", "libusb-1.0.dll"}) {
        facts.install.failures.push_back({file, false, check::file_fault::denied, "Access denied."});
        facts.install.lines.push_back(std::string("could not copy ") + file + " into " + facts.folder.game +
                                      ": copying failed (Access denied.)");
    }
    facts.x86.status = facts.x64.status = check::side_status::missing;
    facts.x86.init_result.reset();
    facts.x64.init_result.reset();
    for (check::ini_dll& dll : facts.folder.ini_dlls) dll.kind = check::ini_dll::missing;
    return facts;
}

bool has_row(const std::vector<std::string>& rows, std::string_view start) {
    return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) { return row.starts_with(start); });
}

// 80x25 and 80x15, on Windows and under Wine (the window less its spare
// columns, and Wine's row): the title, the one problem as the status row,
// and the whole next step.
TEST(LiveView, AFailedInstallKeepsStatusAndNextOnScreen) {
    check::snapshot facts = read_only_install();
    const check::advice notes = check::advise(facts);
    ASSERT_EQ(notes.problems.size(), 1u);
    for (auto [width, height] : {std::pair{79u, 25u}, std::pair{77u, 24u}, std::pair{79u, 15u}, std::pair{77u, 14u}}) {
        std::vector<std::string> rows = check::render_live(facts, notes, width, height, true);
        ASSERT_LE(rows.size(), height);
        EXPECT_TRUE(rows[0].starts_with("slidebridge-check ")) << rows[0];
        EXPECT_TRUE(has_row(rows, "status   ! This user may not change files in")) << width << "x" << height;
        auto next = std::find_if(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("next "); });
        ASSERT_NE(next, rows.end()) << width << "x" << height;
        std::string said;
        for (auto row = next; row != rows.end(); ++row) said += row->substr(9) + " ";
        EXPECT_EQ(said, notes.next + " ") << width << "x" << height;
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& row) { return row.find("! ") == 9; }),
                  1);
    }
}

// Problems that do not fit are counted, and the report has them all.
TEST(LiveView, ProblemsThatDoNotFitAreCounted) {
    check::snapshot facts = read_only_install();
    facts.install.failures.clear();
    const check::file_fault faults[] = {check::file_fault::held, check::file_fault::denied,
                                        check::file_fault::disk_full, check::file_fault::folder_in_way,
                                        check::file_fault::other};
    for (check::file_fault fault : faults)
        facts.install.failures.push_back({"slidebridge-v1-x86.dll", true, fault, "The reason Windows gives."});
    const check::advice notes = check::advise(facts);
    ASSERT_EQ(notes.problems.size(), 5u);
    std::vector<std::string> rows = check::render_live(facts, notes, 77, 14, true);
    ASSERT_LE(rows.size(), 14u);
    EXPECT_TRUE(rows[0].starts_with("slidebridge-check ")) << rows[0];
    EXPECT_TRUE(has_row(rows, "status   ! slidebridge-v1-x86.dll in"));
    EXPECT_TRUE(has_row(rows, "next     Fix this, then run slidebridge-check --install"));
    std::size_t shown = std::count_if(rows.begin(), rows.end(), [](const std::string& row) { return row.find("! ") == 9; });
    ASSERT_LT(shown, 5u);
    EXPECT_TRUE(has_row(rows, "         and " + std::to_string(5 - shown) + " more: r writes them all to the report."))
        << rows.back();
    // With room for all, none is counted.
    EXPECT_FALSE(has_row(check::render_live(facts, notes, 120, 60, true), "         and "));
    // The plain snapshot and the report list every one.
    std::string plain = check::render_plain(facts, notes, 1, 1);
    std::size_t listed = 0;
    for (std::size_t at = plain.find("\nproblem "); at != std::string::npos; at = plain.find("\nproblem ", at + 1))
        ++listed;
    EXPECT_EQ(listed, 5u);
}

// A problem taller than the window is cut short, the status row and `next` stay.
TEST(LiveView, AProblemTallerThanTheWindowLeavesNextOnScreen) {
    check::snapshot facts = read_only_install();
    facts.install.failures.clear();
    facts.install.missing = "C:\\release\\" + std::string(1200, 'x') + "\\libusb-1.0.dll";
    const check::advice notes = check::advise(facts);
    ASSERT_EQ(notes.problems.size(), 1u);
    std::vector<std::string> rows = check::render_live(facts, notes, 77, 14, true);
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_TRUE(rows[0].starts_with("slidebridge-check ")) << rows[0];
    EXPECT_TRUE(rows[1].starts_with("status   ! Nothing was copied into")) << rows[1];
    auto next = std::find_if(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("next "); });
    ASSERT_NE(next, rows.end());
    std::string said;
    for (auto row = next; row != rows.end(); ++row) said += row->substr(9) + " ";
    EXPECT_EQ(said, notes.next + " ");
    EXPECT_TRUE(next[-1].ends_with(" ...")) << next[-1];
    for (const std::string& row : rows) EXPECT_LE(row_columns(row), 77u) << row;
}

TEST(LiveView, FitsTheWindow) {
    check::snapshot facts = running_snapshot();
    for (int i = 0; i < 20; ++i)
        check::add_log_line(facts.log, "x86", "ERROR slidebridge -> record " + std::to_string(i));
    facts.x64.status = check::side_status::missing;
    for (unsigned width : {check::live_min_width, 80u}) {
        for (unsigned height : {10u, 25u}) {
            std::vector<std::string> lines = check::render_live(facts, width, height, true);
            EXPECT_LE(lines.size(), height);
            for (const std::string& line : lines) EXPECT_LE(row_columns(line), width) << line;
        }
    }
}

// Game folders named in Japanese, Chinese, Korean, with accents (precomposed
// and combining) and with emoji, in every line that shows a path: at 80
// and 120 columns, with a console's and Wine's spare columns, no row is
// wider than the window, and the game's folder is still whole.
TEST(LiveView, WidePathsNeverWidenARow) {
    const std::string folders[] = {
        "C:\\Users\\\xe3\x83\x97\xe3\x83\xac\xe3\x82\xa4\xe3\x83\xa4\xe3\x83\xbc\\\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0\\"
        "\xe3\x83\x81\xe3\x83\xa5\xe3\x82\xa6 \xe9\x9f\xb3\xe6\xa5\xbd\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0 "
        "\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80\\",  // プレイヤー\ゲーム\チュウ 音楽ゲーム フォルダ
        "D:\\\xe6\xb8\xb8\xe6\x88\x8f\\\xe4\xb8\xad\xe4\xba\x8c\xe8\x8a\x82\xe5\xa5\x8f\xe9\x9f\xb3\xe4\xb9\x90\xe6\xb8"
        "\xb8\xe6\x88\x8f\xe6\x96\x87\xe4\xbb\xb6\xe5\xa4\xb9\xe4\xb8\xad\xe4\xba\x8c\xe8\x8a\x82\xe5\xa5\x8f\\",  // 游戏\中二节奏音乐游戏文件夹中二节奏
        "C:\\\xec\x82\xac\xec\x9a\xa9\xec\x9e\x90\\\xea\xb2\x8c\xec\x9e\x84 \xed\x8f\xb4\xeb\x8d\x94\\"
        "\xeb\xa6\xac\xeb\x93\xac \xea\xb2\x8c\xec\x9e\x84\\",  // 사용자\게임 폴더\리듬 게임
        "C:\\Users\\J\xc3\xbcrgen M\xc3\xbcller\\T\xc3\xa9l\xc3\xa9" "chargements\\Spi\xc3\xa9le\\",
        "C:\\Users\\Jo\xcc\x88rg\\Te\xcc\x81le\xcc\x81" "chargements\\Spie\xcc\x81le\\",
        "C:\\Users\\me\\\xf0\x9f\x8e\xae games\\\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb6 rhythm\\",
    };
    for (const std::string& folder : folders) {
        check::snapshot facts = running_snapshot();
        facts.folder.game = folder;
        facts.x86.folder = facts.x64.folder = folder;
        facts.files = {{folder + "slidebridge-v1-x86.dll", "0.1.0+g1234567", ""},
                       {folder + "slidebridge-v1-x64.dll", "0.1.0+g1234567", ""}};
        facts.probe.libusb_path = facts.folder.libusb_loaded = facts.folder.libusb_beside = folder + "libusb-1.0.dll";
        facts.keys.ini_found = true;
        facts.keys.ini_path = folder + "segatools.ini";
        facts.report_note = "report written to " + folder + "slidebridge-check-report.txt";
        facts.install.lines = {"copied slidebridge-v1-x86.dll into " + folder};
        facts.x64.status = check::side_status::missing;  // a problem that names the folder
        for (unsigned window : {80u, 120u}) {
            for (unsigned spare : {1u, 3u}) {
                for (unsigned height : {15u, 25u, 60u}) {
                    std::vector<std::string> rows = check::render_live(facts, window - spare, height, true, spare);
                    EXPECT_LE(rows.size(), height);
                    std::string game_rows;  // the game's folder, its rows joined
                    bool in_game = false;
                    for (const std::string& row : rows) {
                        EXPECT_LE(row_columns(row), window - spare) << window << "x" << height << ": " << row;
                        in_game = row.starts_with("game ") || (in_game && row.starts_with("         "));
                        if (in_game) game_rows += row.substr(9);
                    }
                    if (height == 60) {
                        std::string squeezed, seen;
                        for (char c : folder) if (c != ' ') squeezed += c;
                        for (char c : game_rows) if (c != ' ') seen += c;
                        EXPECT_EQ(seen, squeezed) << window;
                    }
                }
            }
        }
    }
}

// 80x15 with a working controller (the window less Wine's spare columns and
// row): the title in one row, and what a player checks (slider, air, buttons
// and the cells seen) before the set-up rows.
TEST(LiveView, SmallWindowsKeepWhatAPlayerChecks) {
    check::snapshot facts = running_snapshot();
    // The longest version text a build gives: a -dev build with changes.
    facts.tool_version = "0.2.0-dev+g1234567.dirty";
    facts.inputs.pressures[18] = 0xFF;
    facts.inputs.cells_seen = 0x001FFFFF;
    facts.demo_coins = 7;
    for (unsigned width : {77u, 79u}) {
        std::vector<std::string> rows = check::render_live(facts, width, 14, true);
        ASSERT_FALSE(rows.empty());
        EXPECT_TRUE(rows[0].starts_with("slidebridge-check ") && rows[0].ends_with("q quits, l LED test, r report"))
            << rows[0];
        for (const char* start : {"cell ", "slider ", "touched  18:255", "         cells seen 21 of 32: 0-20",
                                  "air ", "buttons ", "status   ok"}) {
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& row) { return row.starts_with(start); }))
                << width << ": no row " << start;
        }
        for (const std::string& row : rows) EXPECT_LE(row_columns(row), width) << row;
    }
}

// A line that continues the one before it goes with it: no second row of
// the rates stays alone under another item.
TEST(LiveView, ContinuedLinesGoWithTheirFirst) {
    using check::line_rank;
    std::vector<check::screen_line> lines = {
        {"title", line_rank::action, 2},
        {"rates    slider", line_rank::detail, 9},
        {"         JVS polls", line_rank::detail, 9},
        {"keys     test", line_rank::setup, 9},
        {"status   ok", line_rank::verdict, 9},
    };
    lines[2].continues = true;
    EXPECT_EQ(check::fit_lines(lines, 40, 5).size(), 5u);
    EXPECT_EQ(check::fit_lines(lines, 40, 4), (std::vector<std::string>{"title", "keys     test", "status   ok"}));
}

}  // namespace
