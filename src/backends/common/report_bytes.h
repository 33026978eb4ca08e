// Taking report bytes out of the shared block, which another thread or
// process may be writing at the same time: each byte is read exactly once
// into a local copy, and the decoding works on the copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slidebridge {

// Copies report bytes [first, first + count) into out; bytes at or past the
// block's length are 0 and are not read.
template <std::size_t count>
void copy_report_bytes(const volatile std::uint8_t* block, std::size_t length, std::size_t first,
                       std::uint8_t (&out)[count]) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = first + i < length ? block[first + i] : 0;
}

}  // namespace slidebridge
