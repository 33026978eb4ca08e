// The latency benchmark's clock: the tools' performance-counter clock, with
// milliseconds as the benchmark reckons them.
#pragma once

#include "host/qpc_clock.h"

namespace latency_bench {

using host::qpc_now;

inline double to_ms(long long ticks) { return host::qpc_ms(ticks); }

inline long long from_ms(double ms) {
    return static_cast<long long>(ms * static_cast<double>(host::qpc_frequency()) / 1000.0);
}

}  // namespace latency_bench
