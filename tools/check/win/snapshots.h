// Snapshots of the shared state: the tool's clock, the window a snapshot
// watches, and the rates sampled along the way.
#pragma once

#include "check_state.h"

namespace check {

// Sets the clock's zero: the moment the tool started its check.
void start_clock();
double seconds_since_start();

// Adds the running totals to the rates at `now_s`.
void sample_rates(check_state& state, double now_s);

// A copy of the facts at `now_s`, with the touch order, the rates and the
// time the window has watched.
snapshot take_snapshot(check_state& state, double now_s);

// Starts a snapshot's window: what is seen in it counts from what shows now.
void start_window(check_state& state, double now_s);

}  // namespace check
