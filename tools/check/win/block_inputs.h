// The air beams and buttons of each controller report, as this process sees
// them in the shared input block. The 64-bit helper reads them through the
// x64 DLL as the game does, but only as often as the screen changes; a beam
// broken for a single report is caught here, where the slider callback runs
// for every report anyway.
#pragma once

#include "backends/backend.h"

namespace check {

// Opens this process's own view of the block, which the x86 DLL has created
// or opened, and takes the variant's decoding. Returns false, and leaves
// block_inputs_now at zero, when there is no such view or variant.
bool open_block_inputs(int variant);

// The buttons (test, service) and beams that the block holds now, decoded
// as the variant's x64 DLL decodes them, without the keyboard's keys.
// Reads the view in place: no copy, lock or system call.
slidebridge::jvs_inputs block_inputs_now();

}  // namespace check
