// The window's process and the checking process. The x86 DLL keeps itself
// loaded and its input thread holds the controller until its process ends,
// so the check runs in a second process of this program: once it has ended,
// the controller is free for the game while the window's process still
// waits for a key.
#pragma once

#include <atomic>

namespace check {

// Whether this process is the checking process that the window's process
// started. Also takes the mark off, so that the processes it starts (the
// 64-bit helper) do not inherit it.
bool is_checking_process();

// What the player chose in the checking process for after the check, which
// the window's process carries out once that process has let go of the
// DLLs: nothing, go back in the game's folder (u twice), or check that
// folder again, installing into it first (i).
enum class after_check : unsigned char { nothing, go_back, install };

// Called by the checking process as it ends with its verdict: tells the
// window's process the exit status (0, 1 or 2) it ends with, and what the
// player chose for after the check.
void tell_window_the_status(int status, after_check then);

// In the checking process: whether it was started for that install, so
// that the game's folder it was given is installed into first.
bool checking_to_install();

// Runs this program again, with the same command line, standard handles and
// console, as the checking process, and waits for it to end; once more, to
// install, when the player chose so. Returns the status it told (0, 1 or
// 2); 1 after a line on the output when it could not be started or ended
// before it told one (killed, crashed), whatever its exit code. `go_back`
// is set when the check told that the player chose to go back. While it
// runs, Ctrl+C and Ctrl+Break are
// left to it; when the window is closed, `closing` is set and the process
// waits for the checking process's last words, as that one does for its own.
int run_checking_process(std::atomic<bool>& closing, bool& go_back);

}  // namespace check
