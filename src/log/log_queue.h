// The lines that standard output could not take at once, in order, for the
// log writer thread. Bounded: a line that finds no room is dropped and
// counted, and the first line that finds room again goes in behind a record
// that says how many were dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace slidebridge {

// About ten seconds of one record every 20 ms (a silent controller).
inline constexpr std::size_t log_queue_capacity = 32 * 1024;

struct log_queue {
    // Each line is its length (4 bytes) and then its bytes, wrapping round.
    std::array<char, log_queue_capacity> ring{};
    std::size_t head = 0;  // where the oldest line starts
    std::size_t used = 0;
    std::uint64_t dropped = 0;  // lines dropped since the last drop record
};

// The whole line that tells of `count` dropped lines, as the logger writes a
// record: "ERROR slidebridge -> <text><count>\n".
using dropped_line_fn = std::string (*)(std::uint64_t count);

// Appends the line, behind the drop record when lines were dropped before
// it. False when the two do not fit: the line is dropped and counted.
bool push_log_line(log_queue& queue, std::string_view line, dropped_line_fn dropped_line);

// Moves the oldest line into `line`; when the queue is empty but lines were
// dropped, the drop record. False when there is nothing to write.
bool pop_log_line(log_queue& queue, std::string& line, dropped_line_fn dropped_line);

inline bool log_queue_idle(const log_queue& queue) { return queue.used == 0 && queue.dropped == 0; }

}  // namespace slidebridge
