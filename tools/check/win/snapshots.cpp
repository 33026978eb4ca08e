// Snapshots of the shared state: the tool's clock, the snapshot's window and
// the rates. Only the main thread takes them.
#include "snapshots.h"

#include <windows.h>

#include <algorithm>

#include "qpc_clock.h"
#include "rates.h"

namespace check {
namespace {

// Keeps the clock's zero, the window's start and the rate samples here, outside the shared state
// and its lock. Times passed in as now_s must share one clock, since the window's length is a
// difference of two of them. Taking a snapshot leaves the window running; only start_window moves
// its start.
rate_window rates;
double window_start_s = 0;  // when the snapshot's window began
long long clock_start = 0;  // performance-counter ticks

}  // namespace

void start_clock() { clock_start = host::qpc_now(); }

double seconds_since_start() { return host::seconds_since(clock_start); }

void sample_rates(check_state& state, double now_s) {
    std::lock_guard guard(state.lock);
    add_sample(rates, now_s,
               {state.facts.inputs.slider_callback_total, state.slider_change_total, state.facts.inputs.jvs_poll_total,
                state.jvs_change_total});
}

snapshot take_snapshot(check_state& state, double now_s) {
    std::lock_guard guard(state.lock);
    snapshot copy = state.facts;
    copy.elapsed_s = now_s;
    copy.inputs.pressures = state.previous_pressures;
    // The count runs on past the ring's length, so only the newest entries remain, copied oldest
    // first. With a length of 4 and a count of 6, indexes 2 to 5 read slots 2, 3, 0, 1.
    std::size_t kept = std::min(state.touch_count, touch_order_length);
    for (std::size_t index = state.touch_count - kept; index < state.touch_count; ++index)
        copy.inputs.touch_order.push_back(state.touch_ring[index % touch_order_length]);
    copy.inputs.rates = current_rates(rates);
    copy.window_s = now_s - window_start_s;
    return copy;
}

void start_window(check_state& state, double now_s) {
    std::lock_guard guard(state.lock);
    snapshot& facts = state.facts;
    window_start_s = now_s;
    facts.inputs.cells_seen = 0;
    // A cell still pressed counts as seen from the start: cell 3 sets bit 0x8. The mask holds one
    // bit per cell.
    for (int cell = 0; cell < cell_count; ++cell)
        if (state.previous_pressures[cell] != 0) facts.inputs.cells_seen |= 1u << cell;
    facts.inputs.beams_seen = facts.inputs.jvs.beams;
    facts.inputs.buttons_seen = facts.inputs.jvs.buttons;
    facts.inputs.coins_at_window_start = facts.inputs.jvs.coins;
}

}  // namespace check
