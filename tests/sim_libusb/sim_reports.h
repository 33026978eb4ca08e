// The simulated controller's report bytes: the pattern mode's numbered
// reports and the scripted player's (sim_player_report). Portable code, so
// that the native tests check it under the sanitizers.
#pragma once

#include "sim_control.h"

namespace sim {

// Pattern report number `sequence` of a listed variant: touch item i is set
// exactly when bit i of `sequence` is. Fills all SIM_REPORT_MAX bytes of
// `report` (0 past the items) and returns the variant's report length.
int pattern_report(unsigned sequence, int variant, unsigned char* report);

// Report number `sequence` of SIM_MODE_BLINKS for a listed variant: the one
// input whose turn it is when `sequence` is a multiple of sim_blink_spacing,
// else no input. Fills all SIM_REPORT_MAX bytes and returns the variant's
// report length.
int blink_report(unsigned sequence, int variant, unsigned char* report);

}  // namespace sim
