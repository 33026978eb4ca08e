// The tool's own console: the output it was started with, Ctrl+C and a
// closed window, and the key press before a window of its own closes.
// What the tool writes goes through write_output (check_state.h).
#pragma once

#include <windows.h>

#include <atomic>

namespace check {

extern HANDLE tool_output;  // the standard output the tool was started with

// Set by the console's control handler: Ctrl+C, Ctrl+Break, or the window
// being closed (then also `closing`: the console is gone, and Windows ends
// the process as soon as the handler returns).
extern std::atomic<bool> quit_requested;
extern std::atomic<bool> interrupted;
extern std::atomic<bool> closing;
// Set while the live view has the console: Ctrl+C is then one of its keys
// to quit.
extern std::atomic<bool> live_view;

// Installs the console's control handler; that of a closing window waits
// for let_window_close.
void catch_console_events();

// The last snapshot and the report are written: the handler of a closing
// window may let the process go.
void let_window_close();

// Returns `code`, once the player has read what the tool said when the
// window closes as the tool ends (started by double-click).
int end_with(int code);

}  // namespace check
