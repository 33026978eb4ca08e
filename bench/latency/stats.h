// Statistics of the latency benchmark: percentiles of one run's values, and
// the least, median and greatest of one figure over several runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace latency_bench {

// printf into a std::string.
std::string fmt(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

struct spread {
    std::size_t count = 0;
    double p50 = 0, p99 = 0, max = 0, mean = 0;
};

// Nearest-rank percentiles, the greatest value and the mean.
spread spread_of(std::vector<double> values);

std::size_t count_above(const std::vector<double>& values, double limit);

// The least, the median (of an even count, the mean of the middle two) and
// the greatest of one figure over the runs; `known` is false when a run did
// not have it (a negative value stands for one not known).
struct three {
    bool known = false;
    double min = 0, median = 0, max = 0;
};

three three_of(std::vector<double> values);

// The same for a figure that may be below zero; nothing is known of it
// when there are no values.
three three_of_any_sign(std::vector<double> values);

template <typename T, typename F>
three three_over(const std::vector<T>& runs, F figure) {
    std::vector<double> values;
    for (const T& run : runs) values.push_back(static_cast<double>(figure(run)));
    return three_of(values);
}

}  // namespace latency_bench
