// Statistics of the latency benchmark.
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace latency_bench {

std::string fmt(const char* format, ...) {
    // Text beyond 299 characters is cut off, as the buffer also holds the terminating null.
    char text[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

spread spread_of(std::vector<double> values) {
    spread s;
    s.count = values.size();
    // Returning here leaves the figures at 0 and keeps values.back() and the division below away
    // from an empty vector.
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    auto rank = [&](double p) {
        // The rank counts from 1, hence the step back by one: with 10 values, p50 is ceil(5) = 5,
        // index 4, and p99 is ceil(9.9) = 10, index 9.
        std::size_t index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
        return values[index == 0 ? 0 : index - 1];
    };
    s.p50 = rank(0.50);
    s.p99 = rank(0.99);
    s.max = values.back();
    double sum = 0;
    for (double v : values) sum += v;
    s.mean = sum / static_cast<double>(values.size());
    return s;
}

std::size_t count_above(const std::vector<double>& values, double limit) {
    return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; }));
}

three three_of(std::vector<double> values) {
    // One negative value makes the whole figure unknown instead of being dropped from it.
    if (std::any_of(values.begin(), values.end(), [](double v) { return v < 0; })) return {};
    return three_of_any_sign(std::move(values));
}

three three_of_any_sign(std::vector<double> values) {
    three t;
    if (values.empty()) return t;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    t.known = true;
    t.min = values.front();
    t.max = values.back();
    // Sorted 1, 2, 4, 9 gives (2 + 4) / 2 = 3; an odd count takes the middle value.
    t.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return t;
}

}  // namespace latency_bench
