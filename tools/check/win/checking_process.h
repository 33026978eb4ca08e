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

// The checking process's exit code when the player pressed the live view's
// install key: the window's process then runs the check once more, as
// --install runs it, in a new process (the DLLs the first one loaded stay
// loaded until it ends).
inline constexpr int install_asked_code = 64;

// In the checking process: whether it was started for that install, so
// that the game's folder it was given is installed into first.
bool checking_to_install();

// Runs this program again, with the same command line, standard handles and
// console, as the checking process, and waits for it to end; once more to
// install when it ends with install_asked_code. Returns its exit code (0, 1
// or 2); 1 after a line on the output when it could not be started or ended
// some other way. While it runs, Ctrl+C and Ctrl+Break are
// left to it; when the window is closed, `closing` is set and the process
// waits for the checking process's last words, as that one does for its own.
int run_checking_process(std::atomic<bool>& closing);

}  // namespace check
