// The sim's delivery times.
#include "deliveries.h"

#include <windows.h>

#include "bench_clock.h"
#include "sim_loading.h"

namespace latency_bench {

// Index 0 is a placeholder, so the first collection starts at report 1.
std::vector<long long> deliveries(1, 0);

void collect_deliveries() {
    const auto delivered = static_cast<std::size_t>(sim.reports_delivered());
    std::size_t next = deliveries.size();
    if (delivered + 1 > deliveries.size()) deliveries.resize(delivered + 1, 0);
    for (std::size_t sequence = next; sequence <= delivered; ++sequence) {
        long long qpc = 0;
        // Each report is asked for once: later calls start past the old size, so a -1 stored here
        // stays.
        deliveries[sequence] = sim.get_delivery(static_cast<unsigned>(sequence), &qpc) ? qpc : -1;
    }
}

void wait_collecting(long long until) {
    while (qpc_now() < until) {
        Sleep(100);
        collect_deliveries();
    }
}

}  // namespace latency_bench
