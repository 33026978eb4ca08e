// The simulated controller's report generator: pattern reports carry their
// number in every variant, and the scripted player walks its timeline.
#include "sim_reports.h"

#include <gtest/gtest.h>

#include <cstring>

#include "variant_reports.h"

namespace {

// Runs both report generators of the simulated controller for every listed variant and checks the
// bytes through that variant's layout. Buffers are filled with 0xEE before a checked write, so
// bytes the generator left alone can be told from zeros it wrote. Pattern reports are turned back
// into their number by two routes, and player reports are compared with one built here from a
// table of times.
int report_length(int variant) { return static_cast<int>(variant_reports::report_length(variant)); }

// The report item of host cell n, and the cell of item n: the map is its
// own inverse (sim_pattern_from_cells reads the cells so).
int cell_item(int n) { return n % 2 == 0 ? 30 - n : 32 - n; }


TEST(SimPatternReport, CarriesItsNumberAndNothingElse) {
    // The top bit alone, both alternating patterns and all ones would show a bit that is lost,
    // swapped or shifted.
    const unsigned numbers[] = {0, 1, 2, 0x80000000u, 0x55555555u, 0xAAAAAAAAu, 0xFFFFFFFFu, 1234567};
    for (const slidebridge::variant& listed : slidebridge::variants) {
        const int variant = listed.number;
        const variant_reports::layout& layout = variant_reports::layout_of(variant);
        for (unsigned n : numbers) {
            SCOPED_TRACE(testing::Message() << "v" << variant << " n=" << n);
            unsigned char report[SIM_REPORT_MAX];
            std::memset(report, 0xEE, sizeof report);
            ASSERT_EQ(sim::pattern_report(n, variant, report), report_length(variant));
            EXPECT_EQ(sim_pattern_from_report(report, report_length(variant), variant), n);
            // No initial value is needed: cell_item sends the 32 items to 32 different cells, such
            // as item 0 to cell 30, item 1 to 31 and item 31 to 1.
            unsigned char cells[32];
            for (std::size_t item = 0; item < 32; ++item)
                cells[cell_item(static_cast<int>(item))] =
                    variant_reports::item_touched(layout, report, SIM_REPORT_MAX, item) ? 1 : 0;
            EXPECT_EQ(sim_pattern_from_cells(cells), n);
            // Clearing the touched items leaves a report of zeros: no button, beam or stray byte.
            for (std::size_t item = 0; item < 32; ++item) variant_reports::clear_item(layout, report, item);
            // The loop runs to SIM_REPORT_MAX, not the variant's length, so pattern_report must
            // zero the rest of the buffer as well.
            for (int i = 0; i < SIM_REPORT_MAX; ++i) EXPECT_EQ(report[i], 0) << "byte " << i;
        }
    }
}

TEST(SimPlayerReport, FollowsItsTimeline) {
    struct timeline_case {
        unsigned t_ms;
        int cell;
        int beam;  // -1: none broken
        bool test;
        bool service;
    };
    // The rows fit a cell of t / 50 modulo 32 and a beam step of t / 250 modulo 8, where steps 6
    // and 7 break none. At 1799 that is 35, so cell 3, and step 7, so no beam. Rows in pairs, such
    // as 1099 and 1100, hold the last and first millisecond around a change.
    const timeline_case cases[] = {
        {0, 0, 0, false, false},      {49, 0, 0, false, false},     {50, 1, 0, false, false},
        {250, 5, 1, false, false},    {999, 19, 3, false, false},   {1000, 20, 4, true, false},
        {1099, 21, 4, true, false},   {1100, 22, 4, false, false},  {1250, 25, 5, false, false},
        {1500, 30, -1, false, false}, {1799, 3, -1, false, false},  {2000, 8, 0, false, false},
        {3000, 28, 4, false, true},   {3099, 29, 4, false, true},   {3100, 30, 4, false, false},
        {5050, 5, 4, true, false},    {4294967295u, 17, 5, false, false},
    };
    for (const slidebridge::variant& listed : slidebridge::variants) {
        const int variant = listed.number;
        const variant_reports::layout& layout = variant_reports::layout_of(variant);
        for (const timeline_case& c : cases) {
            SCOPED_TRACE(testing::Message() << "v" << variant << " t=" << c.t_ms);
            unsigned char report[SIM_REPORT_MAX];
            std::memset(report, 0xEE, sizeof report);
            ASSERT_EQ(sim_player_report(c.t_ms, variant, report, SIM_REPORT_MAX), report_length(variant));
            // Reading this byte needs SIM_REPORT_MAX to be larger than each variant's report
            // length.
            EXPECT_EQ(report[report_length(variant)], 0xEE) << "wrote past the report";

            // Build the expected report through the layout and compare byte for byte.
            unsigned char expected[SIM_REPORT_MAX] = {};
            // The table lists host cells but set_item takes an item, so cell 5 becomes item 32 - 5
            // = 27.
            variant_reports::set_item(layout, expected, static_cast<std::size_t>(cell_item(c.cell)),
                                      sim_player_pressure);
            if (c.beam >= 0) variant_reports::set_bit(expected, layout.beams[c.beam]);
            if (c.test) variant_reports::set_bit(expected, layout.test);
            if (c.service) variant_reports::set_bit(expected, layout.service);
            EXPECT_EQ(std::memcmp(report, expected, static_cast<std::size_t>(report_length(variant))), 0);
        }
    }
}

TEST(SimPlayerReport, RefusesWhatItCannotWrite) {
    unsigned char report[SIM_REPORT_MAX];
    for (const slidebridge::variant& listed : slidebridge::variants) {
        const int length = report_length(listed.number);
        std::memset(report, 0xEE, sizeof report);
        // One byte too few is refused and the exact length is accepted below, which pins the size
        // check at its boundary.
        EXPECT_EQ(sim_player_report(0, listed.number, report, length - 1), -1) << listed.number;
        EXPECT_EQ(report[0], 0xEE) << "a refused call writes nothing";
        EXPECT_EQ(sim_player_report(0, listed.number, nullptr, SIM_REPORT_MAX), -1);
        EXPECT_EQ(sim_player_report(0, listed.number, report, length), length);
    }
    EXPECT_EQ(sim_player_report(0, variant_reports::not_a_variant, report, SIM_REPORT_MAX), -1);
}

// Each input is on for one report only, in turn: beams 0 to 5, test, service.
TEST(SimBlinkReport, OneInputInOneReportInTurn) {
    for (const slidebridge::variant& listed : slidebridge::variants) {
        const variant_reports::layout& layout = variant_reports::layout_of(listed.number);
        const variant_reports::report_bit inputs[8] = {layout.beams[0], layout.beams[1], layout.beams[2],
                                                       layout.beams[3], layout.beams[4], layout.beams[5],
                                                       layout.test,     layout.service};
        for (unsigned n = 0; n < 3 * 8 * sim_blink_spacing; ++n) {
            SCOPED_TRACE(testing::Message() << "v" << listed.number << " n=" << n);
            unsigned char report[SIM_REPORT_MAX];
            std::memset(report, 0xEE, sizeof report);
            ASSERT_EQ(sim::blink_report(n, listed.number, report), report_length(listed.number));
            unsigned char expected[SIM_REPORT_MAX] = {};
            if (n % sim_blink_spacing == 0) variant_reports::set_bit(expected, inputs[n / sim_blink_spacing % 8]);
            EXPECT_EQ(std::memcmp(report, expected, sizeof report), 0);
        }
    }
}

}  // namespace
