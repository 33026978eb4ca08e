// The plain snapshot's words and its wrapping on a console, and the report
// file: what each holds, in players' words.
#include <gtest/gtest.h>

#include <algorithm>

#include "advice.h"
#include "probe_outcomes.h"
#include "render.h"
#include "running_snapshot.h"
#include "text_width.h"

namespace {

TEST(Report, HoldsVersionsWindowsFilesProbeSnapshotAndRecords) {
    check::snapshot facts = running_snapshot();
    facts.tool_version = "0.1.0+gabc1234";
    facts.files = {{"C:\\game\\slidebridge-v1-x86.dll", "no version resource", ""}};
    facts.probe.libusb_path = "C:\\game\\libusb-1.0.dll";
    facts.probe.libusb_version = "1.0.26.11724";
    for (int i = 0; i < 500; ++i)
        check::add_log_line(facts.log, "x86", "ERROR slidebridge -> Failed to read data from controller: Timeout" +
                                                  std::string(i % 2 ? "" : " "));
    facts.folder.game = "D:\\chuni\\";
    facts.keys.ini_path = "D:\\chuni\\segatools.ini";
    facts.keys.ini_found = facts.keys.io3_found = true;
    std::string report =
        check::render_report(facts, {"Windows 10.0 build 19045", "C:\\game\\", "x", "now", "C:\\Users\\me"});
    for (const char* part : {"tool          slidebridge-check 0.1.0+gabc1234\r\n",
                             "windows       Windows 10.0 build 19045\r\n", "work folder   C:\\Users\\me\r\n",
                             "ini file      D:\\chuni\\segatools.ini, section [io3]\r\n",
                             "game folder   D:\\chuni\\\r\n",
                             "  C:\\game\\slidebridge-v1-x86.dll  no version resource\r\n",
                             "  libusb        C:\\game\\libusb-1.0.dll  version 1.0.26.11724\r\n",
                             "  result        variant 1 (11-byte reports)\r\n", "\r\nlast snapshot\r\n== ",
                             "status        FAILED\r\n", "\r\nlog (400 kept of 500 lines)\r\n",
                             "  [x86] ERROR slidebridge -> Failed to read data from controller: Timeout\r\n"})
        EXPECT_NE(report.find(part), std::string::npos) << part;
    EXPECT_EQ(report.find("\n\n"), std::string::npos);  // every line end is CRLF
}

// The live view's and the plain snapshot's words for the buttons, coins,
// pressures and rates.
TEST(PlainWords, ButtonsCoinsPressuresAndRatesSayWhatTheyAre) {
    check::snapshot facts = running_snapshot();
    facts.window_s = 4.5;
    facts.inputs.buttons_seen = 1;
    facts.inputs.jvs.coins = 1;
    facts.demo_coins = 1;
    facts.inputs.pressures[3] = 0xA0;
    std::string plain = check::render_plain(facts, 1, 1);
    for (const char* part : {"\ntest          off (pressed during the 4.5 s watched)\n", "\nservice       off\n",
                             "\ncoins         1 (1 added during the 4.5 s watched; --demo-coins pressed the coin key 1 "
                             "time)\n",
                             "\ntouched       3:160  (cell:pressure, 1 to 255)\n",
                             "(slider callbacks: several hundred to 1000/s is normal; the air and button reads are the game's JVS "
                             "polls, 10/s here)\n"})
        EXPECT_NE(plain.find(part), std::string::npos) << part << "\n" << plain;
    std::vector<std::string> live = check::render_live(facts, 120, 60, false);
    auto has = [&](std::string_view part) {
        return std::any_of(live.begin(), live.end(), [&](const std::string& row) { return row.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("coins 1   (1 press sent by --demo-coins)"));
    EXPECT_TRUE(has("several hundred to 1000"));
    EXPECT_FALSE(has("1 presses"));
    facts.log.records = 1;
    facts.log.errors = 1;
    EXPECT_NE(check::render_plain(facts, 1, 1).find("\nlog           1 record, 1 error  (SLIDEBRIDGE_LOG="),
              std::string::npos);
}

// The plain text in a console: each row wrapped at words, further rows
// under the value (or under a record's text), nothing lost.
TEST(PlainWords, ConsoleRowsWrapAtWords) {
    const std::string text =
        "ini           none at C:\\Users\\J\xc3\xbcrgen\\\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0\\segatools.ini: the "
        "default keys are used\n"
        "  [x86] ERROR slidebridge -> Could not initialize controller: \"Device not found.\" and more words here\n"
        "status        ok\n";
    // The path, 37 columns with its two-column letters, fits a 52-column row
    // after the value's 14.
    std::string wrapped = check::wrap_plain(text, 52);
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < wrapped.size();) {
        std::size_t end = wrapped.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        rows.push_back(wrapped.substr(at, end - at));
        at = end + 1;
    }
    std::string joined;
    for (const std::string& row : rows) {
        EXPECT_LE(row_columns(row), 52u) << row;
        // Appended in place: GCC 12 warns on the temporaries of
        // " " + row.substr(n) here (-Wrestrict, a false alarm).
        if (row.starts_with("              ")) joined.append(" ").append(row, 14);
        else if (row.starts_with("    ")) joined.append(" ").append(row, 4);
        else joined.append(joined.empty() ? "" : "\n").append(row);
    }
    EXPECT_EQ(joined + "\n", text);
    EXPECT_EQ(check::wrap_plain("status        ok\n", 0), "status        ok\n");  // 0: not a console
}

}  // namespace
