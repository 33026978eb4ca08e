// --demo-coins: coin-key presses sent through the keyboard input, and the wait for them to come back as coins.
#include "coin_demo.h"

#include <windows.h>

#include <cstdint>

#include "check_state.h"

namespace check {
namespace {

// How long a press may take to come back as a coin from the JVS side before
// a snapshot is written without it.
constexpr double press_return_s = 2.0;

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
    double last_press_s = 0;
    std::uint16_t coins_before = 0;  // under the state's lock: the JVS side's total before the first press
} coins;


}  // namespace

void start_coin_demo(double interval_s) { coins.interval_s = interval_s; }

void step_coin_demo(check_state& state, double now_s) {
    if (coins.interval_s <= 0 || now_s < coins.next_s) return;
    std::uint32_t key = 0;
    {
        std::lock_guard guard(state.lock);
        // A tap before the JVS side has read the key once may go unseen.
        if (state.facts.inputs.jvs_poll_total == 0) return;
        if (state.facts.demo_coins == 0) coins.coins_before = state.facts.inputs.jvs.coins;
        key = state.facts.keys.coin;
        ++state.facts.demo_coins;
    }
    coins.next_s = now_s + coins.interval_s;
    coins.last_press_s = now_s;
    press_coin_key(key);
}

bool coin_presses_in_flight(check_state& state, double now_s) {
    if (coins.interval_s <= 0 || now_s - coins.last_press_s >= press_return_s) return false;
    std::lock_guard guard(state.lock);
    auto counted = static_cast<std::uint16_t>(state.facts.inputs.jvs.coins - coins.coins_before);
    return counted < state.facts.demo_coins;
}

}  // namespace check
