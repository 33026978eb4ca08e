// The columns each letter takes on a console, and the cuts and wraps that
// count them: the live view's rows never get wider than the window.
#include <gtest/gtest.h>

#include "render.h"
#include "running_snapshot.h"
#include "screen_fit.h"
#include "text_width.h"

namespace {

// Every letter at its width, from the Unicode data: East Asian wide and
// fullwidth letters and emoji two columns, combining marks and format
// characters none, the rest one; a byte that is no UTF-8 one, as the
// console's U+FFFD.
TEST(TextWidth, LettersTakeTheColumnsTheTerminalDraws) {
    struct point_case {
        char32_t point;
        unsigned columns;
    } points[] = {
        {U'a', 1}, {U'~', 1}, {0x00E9, 1} /* é */, {0x00AD, 1} /* soft hyphen */, {0x0416, 1} /* Ж */,
        {0x0301, 0} /* combining acute */, {0x0308, 0}, {0x20DD, 0} /* enclosing circle, Me */,
        {0x200B, 0} /* zero width space */, {0x200D, 0} /* joiner */, {0xFEFF, 0}, {0xFE0F, 0} /* variation */,
        {0x1160, 0}, {0x11A8, 0} /* Hangul jungseong, jongseong */, {0x3099, 0} /* kana voicing mark, in a wide block */,
        {0x1100, 2} /* Hangul choseong */, {0x30B2, 2} /* ゲ */, {0x30FC, 2} /* ー */, {0x4E2D, 2} /* 中 */,
        {0xAC8C, 2} /* 게 */, {0xD7A3, 2}, {0x3000, 2} /* ideographic space */, {0xFF21, 2} /* fullwidth A */,
        {0xFF71, 1} /* halfwidth ｱ */, {0x20000, 2} /* CJK extension B */, {0x1F3AE, 2} /* 🎮 */,
        {0x1F600, 2} /* 😀 */, {0x231A, 2} /* ⌚, emoji presentation */, {0x2764, 1} /* ❤, text presentation */,
        {0x10FFFF, 1},
    };
    for (const point_case& entry : points)
        EXPECT_EQ(check::code_point_columns(entry.point), entry.columns) << std::hex << unsigned(entry.point);

    struct text_case {
        std::string text;
        unsigned columns;
    } texts[] = {
        {"", 0},
        {"C:\\game\\", 8},
        {"\xe3\x83\x81\xe3\x83\xa5\xe3\x82\xa6 \xe9\x9f\xb3\xe6\xa5\xbd", 11}, // チュウ 音楽
        {"Te\xcc\x81le\xcc\x81" "chargements", 15},                               // e + U+0301, twice
        {"T\xc3\xa9l\xc3\xa9", 4},                                                 // precomposed é
        {"\xf0\x9f\x8e\xae games", 8},                                             // 🎮
        {"\xea\xb2\x8c\xec\x9e\x84", 4},                                         // 게임
        // Not UTF-8: a lone continuation byte, a cut sequence, an overlong
        // slash and a surrogate each stand as one U+FFFD per byte taken.
        {"a\x80" "b", 3}, {"\xe3\x83", 2}, {"\xc0\xaf", 2}, {"\xed\xa0\x80", 3},
    };
    for (const text_case& entry : texts) EXPECT_EQ(check::text_columns(entry.text), entry.columns) << entry.text;
}

// A cut or a wrap never splits a wide letter over the row's end, and keeps
// a combining mark with its letter.
TEST(TextWidth, CutsAndWrapsCountCells) {
    const std::string game = "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0";  // ゲーム, 6 columns
    EXPECT_EQ(check::cut_to_columns(game, 6), game);
    EXPECT_EQ(check::cut_to_columns(game, 5), game.substr(0, 6));
    EXPECT_EQ(check::cut_to_columns(game, 4), game.substr(0, 6));
    EXPECT_EQ(check::cut_to_columns(game, 1), "");
    EXPECT_EQ(check::cut_to_columns("Te\xcc\x81x", 2), "Te\xcc\x81");
    // A folder name of wide letters without a space is broken between letters.
    std::string folder;
    for (int i = 0; i < 20; ++i) folder += game;
    const std::string line = "folder   D:\\" + folder;
    for (unsigned width : {41u, 42u, 77u}) {
        std::vector<std::string> rows = check::wrap_line(line, width, 9);
        ASSERT_GE(rows.size(), 2u) << width;
        std::string joined = rows[0];
        for (std::size_t index = 0; index < rows.size(); ++index) {
            EXPECT_LE(row_columns(rows[index]), width) << rows[index];
            // Full but for half a wide letter, the last row aside.
            if (index + 1 < rows.size()) {
                EXPECT_GE(row_columns(rows[index]), width - 1) << rows[index];
            }
            if (index > 0) joined += rows[index].substr(9);
        }
        EXPECT_EQ(joined, line) << width;
    }
}

}  // namespace
