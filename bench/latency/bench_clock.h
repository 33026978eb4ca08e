// The latency benchmark's clock: QueryPerformanceCounter ticks, and their
// conversion to and from milliseconds.
#pragma once

namespace latency_bench {

// Reads the counter's frequency; before any conversion.
void start_clock();

long long qpc_now();
double to_ms(long long ticks);
long long from_ms(double ms);

}  // namespace latency_bench
