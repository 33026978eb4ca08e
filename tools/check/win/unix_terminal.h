// Under Wine, the size of the Unix terminal the tool runs in. Wine's
// console takes the terminal's size once, when it starts, and never sees
// the terminal resized: a small Unix watcher (perl, which every Debian
// system has) asks the terminal for its size 50 times a second and leaves
// it in a file, which the live view keeps open and reads each frame.
#pragma once

#include <windows.h>

namespace check {

// Starts the watcher on the terminal behind `input` (the console's input),
// whose window is now `width` by `height`; does nothing outside Wine, or
// where it cannot start.
void watch_unix_terminal(HANDLE input, unsigned width, unsigned height);

// The terminal's columns and rows as the watcher last saw them; false when
// no watcher runs or it has seen none yet. A terminal whose first size is
// not the console's is not the console's (Wine's console in a window of
// its own, started from a terminal): the watcher is then ended.
bool unix_terminal_size(unsigned& width, unsigned& height);

// Ends the watcher (it ends by itself once its file is gone).
void stop_watching_unix_terminal();

}  // namespace check
