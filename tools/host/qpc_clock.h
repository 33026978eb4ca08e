// The performance counter as a clock: its time in ticks and ticks in
// seconds or milliseconds. Used by the tools, the tests and the simulated
// controller wherever they time something.
#pragma once

#include <windows.h>

namespace host {

inline long long qpc_now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Ticks per second; fixed at boot, so it is read once.
inline long long qpc_frequency() {
    static const long long frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }();
    return frequency;
}

inline double qpc_seconds(long long ticks) {
    return static_cast<double>(ticks) / static_cast<double>(qpc_frequency());
}

inline double qpc_ms(long long ticks) { return qpc_seconds(ticks) * 1000.0; }

// Seconds and milliseconds from the qpc time `start` to now.
inline double seconds_since(long long start) { return qpc_seconds(qpc_now() - start); }
inline double ms_since(long long start) { return qpc_ms(qpc_now() - start); }

}  // namespace host
