// The JVS side's key bindings and coin counter.
#pragma once

#include <cstdint>

namespace slidebridge {

struct key_bindings {
    int test;
    int service;
    int coin;
};

// The virtual-key codes of the keys 1, 2 and 3: the bindings for a key the
// file does not set.
inline constexpr key_bindings default_key_bindings{0x31, 0x32, 0x33};

// Read from ".\segatools.ini" [io3] by the first caller, once per process;
// concurrent first callers wait for the one that reads.
const key_bindings& get_key_bindings();

// One sample of the coin key: a press counts one coin on the first sample
// that sees the key down; further samples while it stays down count nothing,
// and a sample with the key up re-arms it. Returns the total, which wraps at
// 65536.
std::uint16_t count_coin(bool coin_key_pressed);

}  // namespace slidebridge
