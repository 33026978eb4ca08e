// The shared memory's folder and file in the temporary folder, looked at
// as the library uses them, to tell the player what stands in their way.
#pragma once

#include "snapshot.h"

namespace check {

// Where the shared memory's file lies and what keeps it from being opened:
// the temporary folder, its folder or its file being the wrong kind, or its
// file open in another program. Opens the file, when there is one, as the
// library does, and closes it again.
block_facts look_at_shared_memory();

}  // namespace check
