// Lines fitted to a window: columns of UTF-8 text (text_width.h), lines
// wrapped at spaces, and the lines of lowest rank dropped while a screen
// does not fit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace check {

// How long a line of the live view stays when the window is too short for
// all of them: the lowest rank goes first. The verdict (the status, the
// problems, and any line that says what to do next) always stays; then what
// a player checks with a working controller, then the set-up; the rest is
// detail.
enum class line_rank {
    log_record,   // the library's records, the oldest first
    spacing,      // the blank lines between groups
    note,         // words that explain the screen
    detail,       // versions, pressure digits, touch order, rates, log summary
    setup,        // the controller, the game's two processes, the keys
    inputs,       // the slider, the cells seen, air and buttons
    action,       // the title with the keys, what a key press did, hints
    verdict,      // status, problems, next step
};

// One line of the live view. Too long for the window, it wraps at spaces,
// its further rows starting after `indent` columns (under its value, past
// the label). A line that `continues` the one before it (a second row of
// one item) goes when that one goes.
struct screen_line {
    std::string text;
    line_rank rank = line_rank::detail;
    unsigned indent = 0;
    bool continues = false;
};

// The rows the lines take in a window of `width` columns and `height` rows:
// each line wrapped; while the rows do not fit, the line of the lowest rank
// goes (the topmost of equal rank first), whole, with the lines that
// continue it; the rest keep their order.
// Should the verdict alone not fit, its last rows are cut.
std::vector<std::string> fit_lines(const std::vector<screen_line>& lines, unsigned width, unsigned height);

// A line as rows of at most `width` columns, broken at spaces (inside a word
// only when it is longer than a row); rows after the first start with
// `indent` spaces. No break falls inside the first `indent` columns.
std::vector<std::string> wrap_line(std::string_view text, unsigned width, unsigned indent);

// The text cut after `width` columns; a wide letter that would take the
// last column and one more goes whole.
std::string cut_to_columns(std::string text, unsigned width);

}  // namespace check
