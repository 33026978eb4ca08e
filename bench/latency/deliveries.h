// The sim's stream as it landed in the block: the delivery time of each
// report, collected while the floors and the rounds run.
#pragma once

#include <vector>

namespace latency_bench {

// Delivery time of report N at index N; 0 while unknown, -1 when the sim
// no longer kept it when asked.
extern std::vector<long long> deliveries;

// The frame slot report N was delivered in, the time that slot was due at
// the device and the time its read was posted, at index N; known where its
// delivery time is.
struct delivery_slot {
    long long frame = 0, due = 0, posted = 0;  // posted: the read that took it
};
extern std::vector<delivery_slot> slots;

// Copies the delivery times and slots of every report delivered since the last call.
// The sim keeps only the latest SIM_DELIVERY_HISTORY, so this runs at least
// every few seconds.
void collect_deliveries();

// Sleeps in short steps, collecting deliveries, until the given time.
// Sleep stays in the process under Wine: this thread costs the server nothing.
void wait_collecting(long long until);

}  // namespace latency_bench
