#include "coin_demo.h"

#include <windows.h>

#include <cstdint>

#include "check_state.h"

namespace check {
namespace {

// Demo only: a coin-key tap through the keyboard input, as a player's key
// press would arrive. Down and up at once: the key reads pressed once.
void press_coin_key(std::uint32_t virtual_key) {
    INPUT inputs[2] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = static_cast<WORD>(virtual_key);
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

struct coin_demo {
    double interval_s = 0;
    double next_s = 1;
} coins;


}  // namespace

void start_coin_demo(double interval_s) { coins.interval_s = interval_s; }

void step_coin_demo(double now_s) {
    if (coins.interval_s <= 0 || now_s < coins.next_s) return;
    std::uint32_t key = 0;
    {
        std::lock_guard guard(state_lock);
        // A tap before the JVS side has read the key once may go unseen.
        if (facts.jvs_poll_total == 0) return;
        key = facts.keys.coin;
        ++facts.demo_coins;
    }
    coins.next_s = now_s + coins.interval_s;
    press_coin_key(key);
}

}  // namespace check
