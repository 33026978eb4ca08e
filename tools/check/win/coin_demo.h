// --demo-coins: the coin key pressed through the keyboard input every few
// seconds, as a player's key press would arrive. Driven by the main loop.
#pragma once

#include "check_state.h"

namespace check {

// 0 leaves it off.
void start_coin_demo(double interval_s);

// Presses the key when it is due.
void step_coin_demo(check_state& state, double now_s);

// True while a press already sent has not yet come back from the JVS side
// as a coin, for at most a couple of seconds after the last press.
bool coin_presses_in_flight(check_state& state, double now_s);

}  // namespace check
