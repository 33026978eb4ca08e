// The sim's stream as it landed in the block: the delivery time of each
// report, collected while the floors and the rounds run.
#pragma once

#include <vector>

namespace latency_bench {

// Delivery time of report N at index N; 0 while unknown, -1 when the sim
// no longer kept it when asked.
extern std::vector<long long> deliveries;

// Copies the delivery times of every report delivered since the last call.
// The sim keeps only the latest SIM_DELIVERY_HISTORY, so this runs at least
// every few seconds.
void collect_deliveries();

// Sleeps in short steps, collecting deliveries, until the given time.
// Sleep stays in the process under Wine: this thread costs the server nothing.
void wait_collecting(long long until);

}  // namespace latency_bench
