// Per-second rates of the tool's running totals over about the last second.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <utility>

namespace check {

enum rate_kind { slider_callbacks, slider_changes, jvs_polls, jvs_changes, rate_kinds };
using counters = std::array<std::uint64_t, rate_kinds>;

struct rate_window {
    std::deque<std::pair<double, counters>> samples;  // (seconds, running totals)
};
void add_sample(rate_window& window, double seconds, const counters& totals);
std::array<double, rate_kinds> current_rates(const rate_window& window);

}  // namespace check
