/*
 * Keeps length-prefixed lines in a fixed byte ring, where pushing writes behind the used bytes and
 * popping reads from the head. Both ends change the same head, used and dropped fields without
 * locking, so callers must serialise them; the logger holds its sink lock around both.
 */
#include "log/log_queue.h"

#include <algorithm>
#include <cstring>

namespace slidebridge {
namespace {

constexpr std::size_t length_bytes = sizeof(std::uint32_t);

std::size_t room(const log_queue& queue) { return queue.ring.size() - queue.used; }

// Does not check for room: the caller must have done so, or unread bytes are overwritten. A piece
// may straddle the end: 4 bytes at offset 32766 go 2 there and 2 at offset 0.
void copy_in(log_queue& queue, const char* data, std::size_t size) {
    std::size_t at = (queue.head + queue.used) % queue.ring.size();
    const std::size_t first = std::min(size, queue.ring.size() - at);
    std::memcpy(queue.ring.data() + at, data, first);
    std::memcpy(queue.ring.data(), data + first, size - first);
    queue.used += size;
}

void copy_out(log_queue& queue, char* data, std::size_t size) {
    const std::size_t first = std::min(size, queue.ring.size() - queue.head);
    std::memcpy(data, queue.ring.data() + queue.head, first);
    std::memcpy(data + first, queue.ring.data(), size - first);
    queue.head = (queue.head + size) % queue.ring.size();
    queue.used -= size;
}

void append(log_queue& queue, std::string_view line) {
    const auto length = static_cast<std::uint32_t>(line.size());
    copy_in(queue, reinterpret_cast<const char*>(&length), length_bytes);
    copy_in(queue, line.data(), line.size());
}

}  // namespace

bool push_log_line(log_queue& queue, std::string_view line, dropped_line_fn dropped_line) {
    std::string drop_record;
    if (queue.dropped > 0) drop_record = dropped_line(queue.dropped);
    const std::size_t needed =
        length_bytes + line.size() + (drop_record.empty() ? 0 : length_bytes + drop_record.size());
    // Checked for both records together, before anything is written, so a failed push leaves the
    // ring untouched and the count still growing.
    if (needed > room(queue)) {
        ++queue.dropped;
        return false;
    }
    if (!drop_record.empty()) append(queue, drop_record);
    queue.dropped = 0;
    append(queue, line);
    return true;
}

bool pop_log_line(log_queue& queue, std::string& line, dropped_line_fn dropped_line) {
    // Stored lines go first because they are older than the drops still being counted.
    if (queue.used == 0) {
        if (queue.dropped == 0) return false;
        line = dropped_line(queue.dropped);
        queue.dropped = 0;
        return true;
    }
    std::uint32_t length = 0;
    copy_out(queue, reinterpret_cast<char*>(&length), length_bytes);
    line.resize(length);
    copy_out(queue, line.data(), length);
    return true;
}

}  // namespace slidebridge
