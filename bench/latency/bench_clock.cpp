// The latency benchmark's clock.
#include "bench_clock.h"

#include <windows.h>

namespace latency_bench {
namespace {
// Starts at 1 so that to_ms never divides by zero; times mean milliseconds once start_clock has
// run.
long long qpc_frequency = 1;
}

void start_clock() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    qpc_frequency = frequency.QuadPart;
}

long long qpc_now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double to_ms(long long ticks) { return static_cast<double>(ticks) * 1000.0 / static_cast<double>(qpc_frequency); }

// Truncates toward zero: at 10,000,000 ticks per second, 1.5 ms becomes 15,000.
long long from_ms(double ms) { return static_cast<long long>(ms * static_cast<double>(qpc_frequency) / 1000.0); }

}  // namespace latency_bench
