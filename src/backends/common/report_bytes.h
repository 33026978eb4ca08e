// Taking report bytes out of the shared block, which another thread or
// process may be writing at the same time: each byte is read exactly once
// into a local copy, and the decoding works on the copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slidebridge {

// Copies report bytes [first, first + count) into out; bytes at or past the
// block's length are 0 and are not read.
template <std::size_t first, std::size_t count>
inline void copy_report_bytes(const volatile std::uint8_t* block, std::size_t length, std::uint8_t (&out)[count]) {
    if (length >= first + count) {
        // The whole range is inside: the usual case, without a test per byte.
#pragma GCC unroll 64
        for (std::size_t i = 0; i < count; ++i)
            out[i] = block[first + i];
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        out[i] = first + i < length ? block[first + i] : 0;
}

}  // namespace slidebridge
