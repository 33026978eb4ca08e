// The live view's console: VT drawing in place, the window's size and keys as they come.
#include "terminal.h"

#include <algorithm>
#include <iterator>

#include "versions.h"

#include "paths.h"
#include "screen_update.h"
#include "unix_terminal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace check {
namespace {

// What enter_terminal changed, to put it back.
HANDLE console_output = nullptr;
HANDLE console_input = nullptr;
DWORD saved_output_mode = 0;
DWORD saved_input_mode = 0;
bool input_mode_saved = false;
UINT saved_output_code_page = 0;
bool virtual_terminal = false;
bool active = false;

// The window's size as the console last gave it, while the Unix terminal's
// watcher runs: under Wine the console changes size only when told, so it
// is asked again only when the watcher's size differs from this one.
unsigned known_width = 0;
unsigned known_height = 0;
// The window's top left corner in the console's buffer, as last asked.
COORD window_origin{};

// The frame on the screen, row by row, and the window it was drawn in;
// not known until a frame is drawn whole.
std::vector<std::string> screen_rows;
unsigned screen_width = 0;
unsigned screen_height = 0;
bool screen_known = false;

// The keys read but not yet handed out, oldest first: a burst of records
// gives several.
wchar_t pending_keys[32];
std::size_t first_key = 0;
std::size_t key_count = 0;

void put_key(wchar_t key) {
    pending_keys[(first_key + key_count) % std::size(pending_keys)] = key;
    ++key_count;
}

wchar_t take_key() {
    wchar_t key = pending_keys[first_key];
    first_key = (first_key + 1) % std::size(pending_keys);
    --key_count;
    return key;
}

void write_console(const std::wstring& text) { check::write_console(console_output, text); }

// Without VT sequences: write each row in place through the screen buffer,
// which neither moves the cursor nor scrolls.
void draw_with_console_api(const std::vector<std::string>& lines, unsigned width, unsigned height) {
    for (unsigned row = 0; row < height; ++row) {
        COORD at{window_origin.X, static_cast<SHORT>(window_origin.Y + row)};
        std::wstring text = row < lines.size() ? from_utf8(lines[row]) : std::wstring();
        if (text.size() > width) text.resize(width);
        DWORD written = 0;
        WriteConsoleOutputCharacterW(console_output, text.data(), static_cast<DWORD>(text.size()), at, &written);
        at.X = static_cast<SHORT>(at.X + text.size());
        FillConsoleOutputCharacterW(console_output, L' ', width - static_cast<DWORD>(text.size()), at, &written);
    }
}

// Under Wine, whose console takes VT sequences for letters: it passes them
// on to the Unix terminal, which follows them, but lays them out in its
// own buffer, where a frame's text wraps and scrolls it. So the rows from
// `first` to `last` go as cells over the window's width, in one call that
// moves no cursor. A letter two columns wide takes one cell: the console
// sends a row's cells one after another, and the terminal lays them out as
// it lays out text.
void write_rows_as_cells(const std::vector<std::string>& rows, unsigned width, std::size_t first, std::size_t last) {
    std::vector<CHAR_INFO> cells((last - first + 1) * width);
    for (std::size_t row = first; row <= last; ++row) {
        std::wstring text = row < rows.size() ? from_utf8(rows[row]) : std::wstring();
        CHAR_INFO* line = &cells[(row - first) * width];
        for (unsigned column = 0; column < width; ++column) {
            line[column].Char.UnicodeChar = column < text.size() ? text[column] : L' ';
            line[column].Attributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
        }
    }
    SMALL_RECT where{window_origin.X, static_cast<SHORT>(window_origin.Y + first),
                     static_cast<SHORT>(window_origin.X + width - 1), static_cast<SHORT>(window_origin.Y + last)};
    COORD size{static_cast<SHORT>(width), static_cast<SHORT>(last - first + 1)};
    WriteConsoleOutputW(console_output, cells.data(), size, COORD{0, 0}, &where);
}

// The console's window and buffer to `width` by `height`. The buffer grows
// first, as a window never exceeds its buffer, then shrinks to the window.
void resize_console(unsigned width, unsigned height, CONSOLE_SCREEN_BUFFER_INFO& info) {
    SHORT columns = static_cast<SHORT>(width), rows = static_cast<SHORT>(height);
    SetConsoleScreenBufferSize(console_output, COORD{std::max(columns, info.dwSize.X), std::max(rows, info.dwSize.Y)});
    SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    SetConsoleWindowInfo(console_output, TRUE, &window);
    SetConsoleScreenBufferSize(console_output, COORD{columns, rows});
    GetConsoleScreenBufferInfo(console_output, &info);
}

unsigned window_width(const CONSOLE_SCREEN_BUFFER_INFO& info) {
    return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}
unsigned window_height(const CONSOLE_SCREEN_BUFFER_INFO& info) {
    return static_cast<unsigned>(info.srWindow.Bottom - info.srWindow.Top + 1);
}

}  // namespace

bool is_console(HANDLE output) {
    DWORD mode = 0;
    return output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode);
}

void write_console(HANDLE output, const std::wstring& text) {
    write_whole(text.data(), static_cast<DWORD>(text.size()), [output](const wchar_t* rest, DWORD left, DWORD* written) {
        return WriteConsoleW(output, rest, left, written, nullptr);
    });
}

unsigned spare_columns() { return under_wine() ? 3 : 1; }

unsigned console_text_width(HANDLE output) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!is_console(output) || !GetConsoleScreenBufferInfo(output, &info)) return 0;
    unsigned width = static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
    return width > spare_columns() ? width - spare_columns() : 0;
}

bool enter_terminal(HANDLE output, HANDLE input) {
    if (active || !GetConsoleMode(output, &saved_output_mode)) return false;
    console_output = output;
    console_input = input;
    saved_output_code_page = GetConsoleOutputCP();
    virtual_terminal = SetConsoleMode(output, saved_output_mode | ENABLE_PROCESSED_OUTPUT |
                                                  ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    SetConsoleOutputCP(CP_UTF8);
    input_mode_saved = GetConsoleMode(input, &saved_input_mode) != 0;
    // No line input, no echo, no processed Ctrl-C: every key arrives as it is.
    if (input_mode_saved) SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    active = true;
    screen_known = false;
    known_width = known_height = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(output, &info)) {
        window_origin = COORD{info.srWindow.Left, info.srWindow.Top};
        watch_unix_terminal(input, window_width(info), window_height(info));
    }
    // Alternate screen, cursor hidden, screen cleared.
    if (virtual_terminal) write_console(L"\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J");
    return true;
}

void leave_terminal() {
    if (!active) return;
    active = false;
    screen_known = false;
    // What follows starts on the window's last row, where a frame that
    // went through the console's cursor left it (Wine's console draws
    // frames as cells, which leave the cursor where it was).
    if (!virtual_terminal || under_wine()) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(console_output, &info)) {
            COORD below{0, static_cast<SHORT>(info.srWindow.Bottom)};
            SetConsoleCursorPosition(console_output, below);
        }
    }
    if (virtual_terminal) {
        write_console(L"\x1b[0m\x1b[?25h\x1b[?1049l");
    } else {
        write_console(L"\r\n");
    }
    stop_watching_unix_terminal();
    SetConsoleMode(console_output, saved_output_mode);
    if (saved_output_code_page != 0) SetConsoleOutputCP(saved_output_code_page);
    if (input_mode_saved) {
        FlushConsoleInputBuffer(console_input);
        SetConsoleMode(console_input, saved_input_mode);
    }
}

void terminal_size(unsigned& width, unsigned& height) {
    // Under Wine, the Unix terminal's size, which the console never learns
    // by itself: the console is told when it differs.
    unsigned columns = 0, rows = 0;
    bool watched = active && unix_terminal_size(columns, rows) && columns <= 0x7FFF && rows <= 0x7FFF;
    if (watched && columns == known_width && rows == known_height) {
        width = columns;
        height = rows;
        return;
    }
    width = 80;
    height = 25;
    known_width = known_height = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console_output, &info)) return;
    if (watched && (columns != window_width(info) || rows != window_height(info))) resize_console(columns, rows, info);
    width = window_width(info);
    height = window_height(info);
    window_origin = COORD{info.srWindow.Left, info.srWindow.Top};
    if (watched) {
        known_width = width;
        known_height = height;
    }
}

void forget_screen() { screen_known = false; }

void draw_terminal(std::vector<std::string> rows, unsigned width, unsigned height) {
    if (!active) return;
    if (height == 0) return;
    if (rows.size() > height) rows.resize(height);
    bool same_window = screen_known && width == screen_width && height == screen_height;
    if (same_window && rows == screen_rows) return;
    std::size_t first = 0, last = height - 1;
    if (virtual_terminal && under_wine()) {
        if (!same_window || changed_rows(screen_rows, rows, first, last)) write_rows_as_cells(rows, width, first, last);
    } else if (virtual_terminal) {
        std::string text = screen_update(screen_rows, rows, !same_window);
        if (!text.empty()) write_console(from_utf8(text));
    } else {
        draw_with_console_api(rows, width, height);
    }
    screen_rows = std::move(rows);
    screen_width = width;
    screen_height = height;
    screen_known = true;
}

wchar_t read_key(DWORD wait_ms) {
    if (key_count > 0) return take_key();
    if (!active || !input_mode_saved) {
        Sleep(wait_ms);
        return 0;
    }
    if (WaitForSingleObject(console_input, wait_ms) != WAIT_OBJECT_0) return 0;
    // Every key of the burst is kept, in order: each record gives one key
    // at most, so no more records are read than the queue has room for.
    INPUT_RECORD records[std::size(pending_keys)];
    DWORD count = 0;
    if (!ReadConsoleInputW(console_input, records, static_cast<DWORD>(std::size(records)), &count)) return 0;
    for (DWORD index = 0; index < count; ++index) {
        const KEY_EVENT_RECORD& key = records[index].Event.KeyEvent;
        if (records[index].EventType != KEY_EVENT || !key.bKeyDown) continue;
        if (key.uChar.UnicodeChar != 0) {
            put_key(key.uChar.UnicodeChar);
        } else if (key.wVirtualKeyCode == VK_ESCAPE) {
            put_key(27);
        }
    }
    return key_count > 0 ? take_key() : 0;
}

bool console_is_own(HANDLE output) {
    if (!is_console(output)) return false;
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_key_press() {
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    bool saved = GetConsoleMode(input, &mode) != 0;
    // Keys as they come, Ctrl+C among them; none typed before counts.
    SetConsoleMode(input, ENABLE_EXTENDED_FLAGS);
    FlushConsoleInputBuffer(input);
    for (bool pressed = false; !pressed;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count)) break;
        pressed = count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown;
    }
    if (saved) SetConsoleMode(input, mode);
    CloseHandle(input);
}

}  // namespace check
