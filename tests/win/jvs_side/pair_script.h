// The reports that the pair test streams through the simulated controller,
// and what each must give on both sides: the slider cells in the 32-bit
// host's callback, the operator-button and beam bytes in the 64-bit host's
// poll. Shared by the 32-bit device program and the 64-bit test. The steps
// are each variant's (tests/variants); each step differs from the one
// before, so a side that still shows the previous step does not pass for
// the new one.
#pragma once

#include <vector>

#include "variant_reports.h"

namespace pair_script {

using step = variant_reports::pair_step;

inline int report_size(int variant) { return static_cast<int>(variant_reports::report_length(variant)); }

inline const std::vector<step>& steps(int variant) { return variant_reports::tests_of(variant).pair_steps; }

}  // namespace pair_script
