// The LED test: a white light walks along the 31 slider lights, then each
// board lights up in turn, then everything goes dark (about 2.2 s). The main loop drives
// it; what it is doing shows in facts.led_test.
#pragma once

#include "check_state.h"

namespace check {

// Starts the test unless it runs already.
void start_led_test(check_state& state, double now_s);

// Advances a running test to the current time.
void step_led_test(check_state& state, double now_s);

// Whether a test is under way: its lights are not dark yet.
bool led_test_running();

// Ends a running test early, leaving every light dark as before it.
void stop_led_test(check_state& state);

}  // namespace check
