// The installed logger: set up once, then shared by every thread. Each
// thread formats into its own buffer; lines reach the outputs under one lock,
// and standard output never holds the thread that wrote the record.
#include "log/log.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "log/log_filter.h"
#include "log/log_queue.h"
#include "log/record_texts.h"
#include "platform/platform.h"

namespace slidebridge {

std::atomic<int> log_max_level{static_cast<int>(log_level::off)};

namespace {

constexpr std::string_view log_target = "slidebridge";

enum : int { not_installed, being_installed, installed };
std::atomic<int> logger_state{not_installed};

// Written once before the state turns installed and never freed: records
// may come from any thread until the process ends.
const log_filter* installed_filter = nullptr;

std::mutex sink_lock;

// Cleared, not released, between records.
thread_local std::string line_buffer;

// Formats "<LEVEL> slidebridge -> <message>\n" into the line. Returns where
// the message starts, or nothing when the format fails.
std::optional<std::size_t> format_line(std::string& line, std::string_view level_name, const char* format,
                                       va_list args) {
    line.clear();
    line += level_name;
    line += ' ';
    line += log_target;
    line += record_text::message_separator;
    const std::size_t message_start = line.size();

    va_list retry;
    va_copy(retry, args);
    // Format into whatever room the buffer already has; only a longer
    // message makes it grow, and then it is formatted once more.
    line.resize(std::max(line.capacity(), message_start + 128));
    std::size_t room = line.size() - message_start;
    int length = std::vsnprintf(line.data() + message_start, room + 1, format, args);
    if (length >= 0 && static_cast<std::size_t>(length) > room) {
        line.resize(message_start + static_cast<std::size_t>(length));
        length = std::vsnprintf(line.data() + message_start, static_cast<std::size_t>(length) + 1, format, retry);
    }
    va_end(retry);
    if (length < 0) return std::nullopt;

    line.resize(message_start + static_cast<std::size_t>(length));
    line += '\n';
    return message_start;
}

// Offers the whole line to standard output, again with the rest for as long
// as it takes some.
void write_stdout_fully(const std::string& line) {
    const char* rest = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        long taken = platform::write_stdout(rest, left);
        // An error ends the line; so does a stream that takes nothing, which
        // would otherwise be offered the same bytes for ever.
        if (taken <= 0) return;
        std::size_t step = std::min(static_cast<std::size_t>(taken), left);
        rest += step;
        left -= step;
    }
}

std::string dropped_line(std::uint64_t count) {
    std::string line(log_level_name(log_level::error));
    line += ' ';
    line += log_target;
    line += record_text::message_separator;
    line += record_text::records_dropped;
    line += std::to_string(count);
    line += '\n';
    return line;
}

// Standard output may hold a write for as long as nobody drains it (a full
// pipe, a console in selection mode). The input and slider threads must not
// wait for that, and Windows has no write to a console or to a pipe that
// gives up instead of waiting: so a line that standard output cannot take
// at once goes to a queue, and a thread of the logger's own, started on the
// first such line, does the waiting. Under sink_lock:
log_queue pending;
bool writer_writing = false;  // the writer holds a line that is not written yet
enum class writer_state { not_started, running, failed };
writer_state writer = writer_state::not_started;
// Never destroyed: the writer waits on it until the process ends.
std::condition_variable& line_queued = *new std::condition_variable;

void run_log_writer(void*) {
    std::string line;  // kept between lines
    std::unique_lock hold(sink_lock);
    for (;;) {
        line_queued.wait(hold, [] { return !log_queue_idle(pending); });
        pop_log_line(pending, line, dropped_line);
        writer_writing = true;
        hold.unlock();
        write_stdout_fully(line);
        hold.lock();
        writer_writing = false;
    }
}

bool writer_started() {
    if (writer == writer_state::not_started) {
        auto thread = platform::start_thread(run_log_writer, nullptr);
        writer = thread ? writer_state::running : writer_state::failed;
        if (thread) platform::detach_thread(*thread);
    }
    return writer == writer_state::running;
}

// One whole line to the debugger and to standard output, apart from the
// lines of other threads and after the lines before it.
void write_line(const std::string& line) {
    std::lock_guard guard(sink_lock);
    // The debugger takes a NUL-terminated text: a line with a NUL in it
    // would arrive cut short, so it does not go there at all.
    if (line.find('\0') == std::string::npos) platform::debug_output(line.c_str());

    if ((log_queue_idle(pending) && !writer_writing && platform::stdout_takes_at_once(line.size())) ||
        !writer_started()) {
        write_stdout_fully(line);
        return;
    }
    if (push_log_line(pending, line, dropped_line)) line_queued.notify_one();
}

}  // namespace

void setup_logging(std::optional<std::string_view> filter_value) {
    int expected = not_installed;
    if (!logger_state.compare_exchange_strong(expected, being_installed, std::memory_order_acquire)) return;
    installed_filter = new log_filter(build_log_filter(filter_value, platform::write_stderr));
    logger_state.store(installed, std::memory_order_release);
    log_max_level.store(static_cast<int>(highest_log_level(*installed_filter)), std::memory_order_relaxed);
}

void write_log_record(log_level level, const char* format, ...) {
    // Until the logger is installed every record is dropped.
    if (logger_state.load(std::memory_order_acquire) != installed) return;
    const log_filter& filter = *installed_filter;
    std::string_view level_name = log_level_name(level);
    if (level_name.empty() || !log_level_enabled(filter, level, log_target)) return;

    std::string& line = line_buffer;
    va_list args;
    va_start(args, format);
    std::optional<std::size_t> message_start = format_line(line, level_name, format, args);
    va_end(args);
    if (!message_start) return;

    std::string_view message(line.data() + *message_start, line.size() - *message_start - 1);
    if (!log_message_passes(filter, message)) return;
    write_line(line);
}

#ifdef SLIDEBRIDGE_LOG_TEST_HOOKS
// Lets a unit test set the logger up again. Not thread-safe: no record may
// be in flight.
void reset_logging_for_tests();
void reset_logging_for_tests() {
    {
        // The writer, once started, stays and waits for the next line.
        std::lock_guard guard(sink_lock);
        pending = log_queue{};
    }
    log_max_level.store(static_cast<int>(log_level::off));
    logger_state.store(not_installed);
    delete installed_filter;
    installed_filter = nullptr;
}
#endif

}  // namespace slidebridge
