// The tool's own console: writing to the output it was started with, the
// console's control events and the last key press.
#include "tool_console.h"

#include <string>

#include "check_state.h"
#include "paths.h"
#include "screen_fit.h"
#include "terminal.h"

namespace check {

HANDLE tool_output = nullptr;
std::atomic<bool> quit_requested{false};
std::atomic<bool> interrupted{false};
std::atomic<bool> closing{false};
std::atomic<bool> live_view{false};

namespace {

// Set once the last snapshot and the report are written; the handler of a
// closing window waits for it.
HANDLE finished = nullptr;

BOOL WINAPI on_console_control(DWORD event) {
    // Ctrl+C is one of the live view's keys to quit; only a closed window
    // interrupts it.
    if (!live_view.load()) interrupted.store(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        interrupted.store(true);
        closing.store(true);
        quit_requested.store(true);
        // Windows ends the process when this returns, and gives it about
        // 5 s: time for the last snapshot and the report.
        if (finished != nullptr) WaitForSingleObject(finished, 4500);
        return TRUE;
    }
    quit_requested.store(true);
    return TRUE;
}

}  // namespace

void catch_console_events() {
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_control, TRUE);
}

void let_window_close() { SetEvent(finished); }

void write_output(const std::string& text) {
    // A console gets wide text, which shows every letter whatever its code
    // page; a pipe or a file gets the UTF-8 itself.
    if (is_console(tool_output)) {
        write_console(tool_output, from_utf8(text));
        return;
    }
    write_whole(text.data(), static_cast<DWORD>(text.size()), [](const char* rest, DWORD left, DWORD* written) {
        return WriteFile(tool_output, rest, left, written, nullptr);
    });
}

void write_message(const std::string& text) {
    unsigned width = console_text_width(tool_output);
    if (width == 0) {
        write_output(text);
        return;
    }
    std::string wrapped;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) {
            wrapped += '\n';
            continue;
        }
        for (const std::string& row : wrap_line(line, width, 0)) wrapped += row + '\n';
    }
    // A message that did not end its line keeps it open.
    if (!text.ends_with('\n') && !wrapped.empty()) wrapped.pop_back();
    write_output(wrapped);
}

int end_with(int code) {
    // Started by double-click, the window closes as soon as the tool ends:
    // first let the player read, and copy, what it said.
    if (!closing.load() && console_is_own(tool_output)) {
        write_output("\nPress any key to close this window.\n");
        wait_for_key_press();
    }
    return code;
}

}  // namespace check
