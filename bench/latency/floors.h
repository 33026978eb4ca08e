// The floors: each of the platform's waits alone on a thread of its own
// (Sleep(1), a 1 ms high-resolution waitable timer, the library's own cycle
// timer, NtDelayExecution to absolute 1 ms deadlines, the wake of one thread
// by another through an event and through WaitOnAddress), the sim's read
// loop alone, and the library's threads' stand-ins side by side. They run
// in the benchmark's own process, where the library is never loaded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/cycle_wait.h"
#include "stats.h"

namespace latency_bench {

struct loop_figures {
    bool ran = false;
    std::string note;
    spread ms;  // one turn: its period, or the wake's latency
    std::size_t over_2ms = 0;
    double cpu_percent = -1;     // the loop's thread
    double server_percent = -1;  // the wineserver over the loop
};

// The floors, one after the other, then the library's threads' stand-ins
// side by side: a bare Sleep(1) loop for the slider thread, the sim's read
// loop for the input thread and the reference Sleep(1) loop, as the library
// round runs them.
struct floor_set {
    loop_figures sleep_1, high_resolution_timer, library_wait, absolute_delay, event_wake, address_wake, sim_reads;
    std::vector<loop_figures> side_by_side;
};

// Each floor for the given number of turns, collecting the sim's
// deliveries meanwhile, as the rounds do.
floor_set run_floor_set(std::size_t turns);

// The waits the library's cycle timer chose each time this program made one.
extern std::vector<slidebridge::platform::cycle_wait> library_wait_choices;

}  // namespace latency_bench
