// The live view's console output: which rows a frame rewrites, and the
// Unix terminal watcher's size record.
#include <gtest/gtest.h>

#include "screen_update.h"

namespace {

using rows = std::vector<std::string>;

TEST(ScreenUpdate, WholeFrameHomesClearsEachRowAndBelow) {
    EXPECT_EQ(check::screen_update({}, {"", "title", "status ok"}, true),
              "\x1b[H\x1b[K\r\ntitle\x1b[K\r\nstatus ok\x1b[K\x1b[J");
    // Whole even when the rows are those on the screen, as after a resize.
    EXPECT_EQ(check::screen_update({"a"}, {"a"}, true), "\x1b[Ha\x1b[K\x1b[J");
    EXPECT_EQ(check::screen_update({"a"}, {}, true), "\x1b[H\x1b[J");
}

TEST(ScreenUpdate, OnlyTheRowsThatDiffer) {
    struct {
        rows shown, next;
        std::string sent;
    } cases[] = {
        {{"", "a", "b", "c"}, {"", "a", "b", "c"}, ""},
        {{"", "a", "b", "c"}, {"", "a", "B", "c"}, "\x1b[3HB\x1b[K"},
        {{"", "a", "b", "c"}, {"", "A", "b", "C"}, "\x1b[2HA\x1b[K\x1b[4HC\x1b[K"},
        // Longer: the new rows too. A row cleared to nothing is rewritten.
        {{"", "a"}, {"", "a", "b"}, "\x1b[3Hb\x1b[K"},
        {{"", "a", "b"}, {"", "", "b"}, "\x1b[2H\x1b[K"},
        // Shorter: everything below the last row cleared.
        {{"", "a", "b", "c"}, {"", "a"}, "\x1b[3H\x1b[J"},
        {{"", "a", "b", "c"}, {"", "x"}, "\x1b[2Hx\x1b[K\x1b[3H\x1b[J"},
        {{"a"}, {}, "\x1b[1H\x1b[J"},
        // Row 10 and beyond: the number in full.
        {rows(12, "r"), rows(11, "r"), "\x1b[12H\x1b[J"},
    };
    for (const auto& c : cases) EXPECT_EQ(check::screen_update(c.shown, c.next, false), c.sent);
}

// Where the console is written cell by cell: the span of rows to rewrite.
TEST(ScreenUpdate, SpanOfChangedRows) {
    struct {
        rows shown, next;
        bool any;
        std::size_t first, last;
    } cases[] = {
        {{"", "a", "b"}, {"", "a", "b"}, false, 0, 0},
        {{"", "a", "b", "c"}, {"", "a", "B", "c"}, true, 2, 2},
        {{"", "a", "b", "c"}, {"", "A", "b", "C"}, true, 1, 3},
        {{"", "a"}, {"", "a", "b"}, true, 2, 2},
        // Shorter: the rows that go blank; a blank row that goes is none.
        {{"", "a", "b", "c"}, {"", "a"}, true, 2, 3},
        {{"", "a", "b", ""}, {"", "a"}, true, 2, 2},
        {{"", "a", ""}, {"", "a"}, false, 0, 0},
        {{}, {"x"}, true, 0, 0},
    };
    for (const auto& c : cases) {
        std::size_t first = 99, last = 99;
        ASSERT_EQ(check::changed_rows(c.shown, c.next, first, last), c.any);
        if (!c.any) continue;
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST(SizeRecord, FixedWidthRowsThenColumns) {
    unsigned rows = 7, columns = 7;
    ASSERT_TRUE(check::read_size_record("   32   100\n", rows, columns));
    EXPECT_EQ(rows, 32u);
    EXPECT_EQ(columns, 100u);
    ASSERT_TRUE(check::read_size_record("99999 65535\n", rows, columns));
    EXPECT_EQ(rows, 99999u);
    EXPECT_EQ(columns, 65535u);
    // Anything else leaves the sizes as they were: an empty or cut file, a
    // size of 0, a space inside a number, the old free form.
    for (const char* bad : {"", "   32   10", "   32   100", "   32   100\n\n", "    0   100\n", "   32     0\n",
                            "  3 2   100\n", "   32  -100\n", "32 100\n", "   32\t  100\n", "   32   10x\n"}) {
        rows = columns = 7;
        EXPECT_FALSE(check::read_size_record(bad, rows, columns)) << bad;
        EXPECT_EQ(rows, 7u);
        EXPECT_EQ(columns, 7u);
    }
}

}  // namespace
