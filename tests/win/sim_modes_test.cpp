// Self-test of the simulated TASOLLER (the test-only libusb-1.0.dll), the
// reports it makes up: the numbered reports of the pattern mode and the
// scripted player, checked through each variant's layout.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/qpc_clock.h"

#include "sim_test_support.h"

namespace {

using namespace sim_test;

using host::ms_since;
using host::qpc_now;

// Checks the simulator's generated reports against decoders kept apart from it. Pattern reports
// are read over USB for each variant, and the sequence number is recovered twice, from the raw
// bytes and from the decoded cells. The player is first asked directly for the report of chosen
// times, then streamed through a read, where that same direct call supplies the candidates to
// compare with. Variant and mode are set before the first read, since the pattern loop expects
// numbering to start at 1.
TEST_F(SimTest, PatternModeNumbersEachReport) {
    for (const slidebridge::variant& listed : slidebridge::variants) {
        const int variant = listed.number;
        sim.reset();
        libusb_device_handle* handle = open_claimed();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(sim.set_variant(variant), 0);
        ASSERT_EQ(sim.set_mode(SIM_MODE_PATTERN), 0);
        for (unsigned sequence = 1; sequence <= 40; ++sequence) {
            report_buffer report = {};
            int length = report_length(variant);
            ASSERT_EQ(read(handle, report, length).result, 0);
            EXPECT_EQ(sim_pattern_from_report(report, length, variant), sequence) << variant;
            decoded d = decode(report, variant);
            EXPECT_EQ(sim_pattern_from_cells(d.cells), sequence) << variant;
            EXPECT_EQ(d.beams, 0);
            EXPECT_EQ(d.buttons, 0);
        }
        close(handle);
    }
}

TEST_F(SimTest, PlayerReportFollowsItsTimeline) {
    struct timeline_case {
        unsigned t_ms;
        int cell;
        unsigned char beams;
        unsigned char buttons;
    };
    // The touch moves one cell each 50 ms and wraps after 32, so 1799 ms is step 35, cell 3. Beams
    // step each 250 ms through a cycle of eight whose last two are dark: 1500 ms gives 0, 2000 ms
    // is back at 0x01.
    const timeline_case cases[] = {
        {0, 0, 0x01, 0},       {49, 0, 0x01, 0},     {50, 1, 0x01, 0},       {250, 5, 0x02, 0},
        {999, 19, 0x08, 0},    {1000, 20, 0x10, 1},  {1099, 21, 0x10, 1},    {1100, 22, 0x10, 0},
        {1250, 25, 0x20, 0},   {1500, 30, 0, 0},     {1799, 3, 0, 0},        {2000, 8, 0x01, 0},
        {3000, 28, 0x10, 2},   {3099, 29, 0x10, 2},  {5050, 5, 0x10, 1},
    };
    for (const slidebridge::variant& listed : slidebridge::variants) {
        const int variant = listed.number;
        for (const timeline_case& c : cases) {
            report_buffer report;
            // The nonzero fill exposes checked bytes that the player leaves unwritten; a zeroed
            // buffer would hide them.
            std::memset(report, 0xEE, sizeof report);
            ASSERT_EQ(sim.player_report(c.t_ms, variant, report, sizeof report), report_length(variant));
            decoded d = decode(report, variant);
            for (int cell = 0; cell < 32; ++cell) {
                unsigned char expected =
                    cell == c.cell ? variant_reports::cell_value(variant_reports::layout_of(variant), 0xC0) : 0;
                EXPECT_EQ(d.cells[cell], expected) << "v" << variant << " t=" << c.t_ms << " cell " << cell;
            }
            EXPECT_EQ(d.beams, c.beams) << "v" << variant << " t=" << c.t_ms;
            EXPECT_EQ(d.buttons, c.buttons) << "v" << variant << " t=" << c.t_ms;
            EXPECT_EQ(report[0] | report[1] | report[2], 0);
        }
    }
    // Variant 2's report takes 36 bytes, so this buffer is one short and the call must fail.
    unsigned char small[35];
    EXPECT_EQ(sim.player_report(0, 2, small, 35), -1);
    report_buffer report;
    EXPECT_EQ(sim.player_report(0, variant_reports::not_a_variant, report, sizeof report), -1);
}

TEST_F(SimTest, PlayerModeStreamsThePlayersReports) {
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(sim.set_variant(2), 0);
    // Taken before the mode is set, so that the time measured from here cannot fall short of the
    // player's own.
    long long start = qpc_now();
    ASSERT_EQ(sim.set_mode(SIM_MODE_PLAYER), 0);
    Sleep(120);
    report_buffer report = {};
    ASSERT_EQ(read(handle, report, 36).result, 0);
    auto latest = static_cast<unsigned>(ms_since(start)) + 1;
    bool matched = false;
    // The exact moment the report was made is unknown, so every millisecond up to the upper bound
    // is tried.
    for (unsigned t = 0; t <= latest && !matched; ++t) {
        report_buffer expected;
        sim.player_report(t, 2, expected, 36);
        matched = std::memcmp(expected, report, 36) == 0;
    }
    EXPECT_TRUE(matched);
    EXPECT_NE(decode(report, 2).cells[0], 0xC0);  // the touch has left cell 0 by now
}

}  // namespace
