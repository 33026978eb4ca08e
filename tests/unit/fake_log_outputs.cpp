#include "fake_log_outputs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace {

std::mutex lock;
std::vector<std::string> debug_calls;
std::vector<std::string> stdout_offered;
std::string stdout_taken;
std::string stderr_taken;
std::deque<long> stdout_script;
bool stdout_ready = true;
bool stdout_blocked = false;
int waiting_writes = 0;
std::condition_variable stdout_changed;

}  // namespace

namespace fake_log_outputs {

void reset() {
    std::lock_guard guard(lock);
    debug_calls.clear();
    stdout_offered.clear();
    stdout_taken.clear();
    stderr_taken.clear();
    stdout_script.clear();
    stdout_ready = true;
    stdout_blocked = false;
}

void set_stdout_ready(bool ready) {
    std::lock_guard guard(lock);
    stdout_ready = ready;
}

void block_stdout(bool blocked) {
    {
        std::lock_guard guard(lock);
        stdout_blocked = blocked;
    }
    stdout_changed.notify_all();
}

int writes_waiting() {
    std::lock_guard guard(lock);
    return waiting_writes;
}

bool wait_for_stdout(const std::string& text) {
    std::unique_lock hold(lock);
    return stdout_changed.wait_for(hold, std::chrono::seconds(10), [&] { return stdout_taken == text; });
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

bool stdout_takes_at_once(std::size_t) {
    std::lock_guard guard(lock);
    return stdout_ready && !stdout_blocked;
}

long write_stdout(const char* data, std::size_t size) {
    std::unique_lock hold(lock);
    if (stdout_blocked) {
        ++waiting_writes;
        stdout_changed.notify_all();
        stdout_changed.wait(hold, [] { return !stdout_blocked; });
        --waiting_writes;
    }
    struct notify_at_end {
        ~notify_at_end() { stdout_changed.notify_all(); }
    } notify;
    stdout_offered.emplace_back(data, size);
    long result = static_cast<long>(size);
    if (!stdout_script.empty()) {
        result = std::min(stdout_script.front(), result);
        stdout_script.pop_front();
    }
    if (result > 0) stdout_taken.append(data, static_cast<std::size_t>(result));
    return result;
}

void write_stderr(const char* data, std::size_t size) {
    std::lock_guard guard(lock);
    stderr_taken.append(data, size);
}

}  // namespace slidebridge::platform
