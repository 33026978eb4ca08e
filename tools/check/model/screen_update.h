// What a VT console is sent to show a frame of the live view: the whole
// frame, or only the rows that differ from the frame on the screen. Each
// row a console's work (and under Wine the console's and the wineserver's
// processes'): a frame that moves one cell touches a few rows of thirty.
#pragma once

#include <string>
#include <vector>

namespace check {

// The text that brings a screen showing `shown` (its rows from the top,
// blank below) to `rows`: with `whole`, or nothing known on the screen,
// home, every row cleared to its end, and the rest of the screen cleared;
// else each row that differs (the cursor to it, the row, cleared to its
// end), and everything below cleared when `rows` is shorter. Empty when
// nothing differs. No line end follows a row: the last row of the window
// would scroll the screen.
std::string screen_update(const std::vector<std::string>& shown, const std::vector<std::string>& rows, bool whole);

// The rows from `first` to `last` (counted from 0) are all that differ
// between a screen showing `shown` and `rows`, the rows that go blank
// included; false when none does.
bool changed_rows(const std::vector<std::string>& shown, const std::vector<std::string>& rows, std::size_t& first,
                  std::size_t& last);

// The terminal's size from the watcher's record, `rows` then `columns`,
// each a right-aligned number of five places, a space between and a line
// end after: "   32   100\n". False (the sizes untouched) for anything else,
// a 0 among them.
bool read_size_record(const std::string& record, unsigned& rows, unsigned& columns);

}  // namespace check
