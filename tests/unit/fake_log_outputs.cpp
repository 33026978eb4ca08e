/*
 * Records what the logger sends to its outputs in globals guarded by one mutex, so several threads
 * may log at once and readers get copies. For standard output it keeps the bytes offered by each
 * call apart from the bytes taken, and a queue of scripted results decides how the two differ.
 */
#include "fake_log_outputs.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/platform.h"

namespace {

std::mutex lock;
std::vector<std::string> debug_calls;
std::vector<std::string> stdout_offered;
std::string stdout_taken;
std::string stderr_taken;
std::deque<long> stdout_script;

}  // namespace

namespace fake_log_outputs {

void reset() {
    std::lock_guard guard(lock);
    debug_calls.clear();
    stdout_offered.clear();
    stdout_taken.clear();
    stderr_taken.clear();
    stdout_script.clear();
}

void script_stdout(std::vector<long> results) {
    std::lock_guard guard(lock);
    stdout_script.assign(results.begin(), results.end());
}

std::vector<std::string> debug_output_calls() {
    std::lock_guard guard(lock);
    return debug_calls;
}

std::vector<std::string> stdout_calls() {
    std::lock_guard guard(lock);
    return stdout_offered;
}

std::string stdout_text() {
    std::lock_guard guard(lock);
    return stdout_taken;
}

std::string stderr_text() {
    std::lock_guard guard(lock);
    return stderr_taken;
}

}  // namespace fake_log_outputs

namespace slidebridge::platform {

void debug_output(const char* text) {
    std::lock_guard guard(lock);
    debug_calls.emplace_back(text);
}

long write_stdout(const char* data, std::size_t size) {
    std::lock_guard guard(lock);
    stdout_offered.emplace_back(data, size);
    long result = static_cast<long>(size);
    if (!stdout_script.empty()) {
        // A scripted count is capped at the size offered: 5 against 3 remaining bytes gives 3,
        // while -1 stays -1.
        result = std::min(stdout_script.front(), result);
        stdout_script.pop_front();
    }
    // Zero and errors add no text; without the check, -1 would be cast to a huge length.
    if (result > 0) stdout_taken.append(data, static_cast<std::size_t>(result));
    return result;
}

void write_stderr(const char* data, std::size_t size) {
    std::lock_guard guard(lock);
    stderr_taken.append(data, size);
}

}  // namespace slidebridge::platform
