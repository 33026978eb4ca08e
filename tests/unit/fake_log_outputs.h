// A stand-in for the logger's three outputs (debugger output, standard
// output, standard error) that records what reaches each of them. Standard
// output can be scripted to take only part of what it is offered, or fail.
#pragma once

#include <string>
#include <vector>

namespace fake_log_outputs {

// Forgets everything written and the standard-output script.
void reset();

// Results of the next standard-output writes, in order: the number of bytes
// taken (at most what is offered), or -1 for an error. Once the script runs
// out every write takes all.
void script_stdout(std::vector<long> results);

// Standard output as a pipe: whether it says it takes a write at once
// (true after reset), and whether a write waits until it is opened again.
// Writes that wait are counted.
void set_stdout_ready(bool ready);
void block_stdout(bool blocked);
int writes_waiting();

// Waits (10 s at most) until standard output has taken `text` in all.
bool wait_for_stdout(const std::string& text);

std::vector<std::string> debug_output_calls();  // each text passed, without its NUL
std::vector<std::string> stdout_calls();        // the bytes offered by each write
std::string stdout_text();                      // the bytes taken, joined
std::string stderr_text();

}  // namespace fake_log_outputs

namespace slidebridge {
// Puts the logger back to "not installed" so a test can set it up again.
// Built into log/log.cpp only with SLIDEBRIDGE_LOG_TEST_HOOKS.
void reset_logging_for_tests();
}  // namespace slidebridge
