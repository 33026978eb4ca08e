// The sim's delivery times.
#include "deliveries.h"

#include <windows.h>

#include "bench_clock.h"
#include "sim_loading.h"

namespace latency_bench {

// Keeps a growing copy of the sim's delivery records, indexed by report number. Index 0 holds no
// report, so both vectors start with one element, and they grow together. No lock guards them, and
// growing can move their elements.
std::vector<long long> deliveries(1, 0);
std::vector<delivery_slot> slots(1);

void collect_deliveries() {
    const auto delivered = static_cast<std::size_t>(sim.reports_delivered());
    std::size_t next = deliveries.size();
    if (delivered + 1 > deliveries.size()) {
        deliveries.resize(delivered + 1, 0);
        slots.resize(delivered + 1);
    }
    for (std::size_t sequence = next; sequence <= delivered; ++sequence) {
        long long qpc = 0;
        delivery_slot& slot = slots[sequence];
        const auto n = static_cast<unsigned>(sequence);
        const bool kept = sim.get_delivery(n, &qpc) && sim.get_delivery_slot(n, &slot.frame, &slot.due, &slot.posted);
        // A report marked -1 is not asked for again: the next call starts past it.
        deliveries[sequence] = kept ? qpc : -1;
    }
}

void wait_collecting(long long until) {
    while (qpc_now() < until) {
        Sleep(100);
        collect_deliveries();
    }
}

}  // namespace latency_bench
