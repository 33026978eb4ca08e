// Per-second rates of the tool's running totals over about the last second.
#include "rates.h"

namespace check {
namespace {

constexpr double rate_span_s = 1.0;

}  // namespace

void add_sample(rate_window& window, double seconds, const counters& totals) {
    window.samples.emplace_back(seconds, totals);
    // Keep one sample at least rate_span_s old, so the rate covers a whole span.
    while (window.samples.size() > 2 && seconds - window.samples[1].first >= rate_span_s) window.samples.pop_front();
}

std::array<double, rate_kinds> current_rates(const rate_window& window) {
    std::array<double, rate_kinds> rates{};
    if (window.samples.size() < 2) return rates;
    const auto& [first_s, first] = window.samples.front();
    const auto& [last_s, last] = window.samples.back();
    double span = last_s - first_s;
    if (span <= 0) return rates;
    for (int kind = 0; kind < rate_kinds; ++kind)
        rates[kind] = static_cast<double>(last[kind] - first[kind]) / span;
    return rates;
}

}  // namespace check
