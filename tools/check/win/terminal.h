// The console of slidebridge-check's live view: drawn in place with VT
// escape sequences where the console takes them (Windows 10 and later,
// Wine's console), with the console API where it does not. Everything it
// changes is put back by leave_terminal.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace check {

// True when the handle is a console screen buffer (not a pipe or a file).
bool is_console(HANDLE output);

// Writes wide text to a console.
void write_console(HANDLE output, const std::wstring& text);

// Hands `length` units from `data` to `write` (a WriteConsoleW or WriteFile
// call, which may take only part of them) until every unit is taken or a
// write fails or takes none.
template <typename Unit, typename Write>
void write_whole(const Unit* data, DWORD length, Write write) {
    while (length > 0) {
        DWORD written = 0;
        if (!write(data, length, &written) || written == 0) return;
        data += written;
        length -= written;
    }
}

// Columns to leave free at a row's end: a line that fills the last column
// wraps, and under Wine's console one that comes near it.
unsigned spare_columns();

// How wide plain text written to this console may be: its window's width
// less the spare columns; 0 when it is no console.
unsigned console_text_width(HANDLE output);

// Switches the console to the live view: an alternate screen where the
// console has one, hidden cursor, UTF-8 output, keys without line editing
// (Ctrl-C then arrives as a key, character 3). False when it is no console.
bool enter_terminal(HANDLE output, HANDLE input);

// Puts back the screen, the cursor and the console modes. Safe to call twice.
void leave_terminal();

// Columns and rows of the visible window, asked once a frame.
void terminal_size(unsigned& width, unsigned& height);

// Draws the rows (of a window of `width` by `height`, as terminal_size gave
// it) from the top left corner and clears the rest: the whole frame the
// first time, in a window of another size, and after forget_screen; else
// only the rows that changed, in one write.
void draw_terminal(std::vector<std::string> rows, unsigned width, unsigned height);

// The screen may show something else than the last frame (another program
// wrote to the terminal): the next frame is drawn whole.
void forget_screen();

// Waits up to `wait_ms` for a key press and returns its character, or 0.
// Keys pressed together come one a call, in the order they were pressed,
// without a wait.
wchar_t read_key(DWORD wait_ms);

// True when the output is a console that no other process shares: it was
// opened for this program alone (started by double-click), and it closes
// when the program ends.
bool console_is_own(HANDLE output);

// Waits for one key press on the console (any key, Ctrl+C too).
void wait_for_key_press();

}  // namespace check
