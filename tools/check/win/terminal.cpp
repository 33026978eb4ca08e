// The live view's console: VT drawing in place, the window's size and keys as they come.
#include "terminal.h"

#include <algorithm>
#include <iterator>

#include "versions.h"

#include "paths.h"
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
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console_output, &info)) return;
    for (unsigned row = 0; row < height; ++row) {
        COORD at{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Top + row)};
        std::wstring text = row < lines.size() ? from_utf8(lines[row]) : std::wstring();
        if (text.size() > width) text.resize(width);
        DWORD written = 0;
        WriteConsoleOutputCharacterW(console_output, text.data(), static_cast<DWORD>(text.size()), at, &written);
        at.X = static_cast<SHORT>(at.X + text.size());
        FillConsoleOutputCharacterW(console_output, L' ', width - static_cast<DWORD>(text.size()), at, &written);
    }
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

// Under Wine, the console to the Unix terminal's size where the terminal
// was resized since: Wine's console never sees that by itself.
void follow_unix_terminal(CONSOLE_SCREEN_BUFFER_INFO& info) {
    unsigned width = 0, height = 0;
    if (!unix_terminal_size(width, height) || width > 0x7FFF || height > 0x7FFF) return;
    if (width != window_width(info) || height != window_height(info)) resize_console(width, height, info);
}

}  // namespace

bool is_console(HANDLE output) {
    DWORD mode = 0;
    return output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode);
}

void write_console(HANDLE output, const std::wstring& text) {
    const wchar_t* rest = text.data();
    DWORD left = static_cast<DWORD>(text.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(output, rest, left, &written, nullptr) || written == 0) return;
        rest += written;
        left -= written;
    }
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
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(output, &info)) watch_unix_terminal(input, window_width(info), window_height(info));
    // Alternate screen, cursor hidden, screen cleared.
    if (virtual_terminal) write_console(L"\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J");
    return true;
}

void leave_terminal() {
    if (!active) return;
    active = false;
    if (virtual_terminal) {
        write_console(L"\x1b[0m\x1b[?25h\x1b[?1049l");
    } else {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(console_output, &info)) {
            COORD below{0, static_cast<SHORT>(info.srWindow.Bottom)};
            SetConsoleCursorPosition(console_output, below);
        }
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
    CONSOLE_SCREEN_BUFFER_INFO info;
    width = 80;
    height = 25;
    if (!GetConsoleScreenBufferInfo(console_output, &info)) return;
    if (active) follow_unix_terminal(info);
    width = window_width(info);
    height = window_height(info);
}

void draw_terminal(const std::vector<std::string>& lines) {
    if (!active) return;
    unsigned width = 0;
    unsigned height = 0;
    terminal_size(width, height);
    if (!virtual_terminal) {
        draw_with_console_api(lines, width, height);
        return;
    }
    // Home, then each line cleared to its end. No line end after the last
    // row, or the screen would scroll.
    std::string frame = "\x1b[H";
    for (std::size_t row = 0; row < lines.size() && row < height; ++row) {
        if (row != 0) frame += "\r\n";
        frame += lines[row];
        frame += "\x1b[K";
    }
    frame += "\x1b[J";
    write_console(from_utf8(frame));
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
