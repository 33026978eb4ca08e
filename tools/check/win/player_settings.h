// What the player set for the DLLs: the test, service and coin keys in
// segatools.ini and the log filter SLIDEBRIDGE_LOG.
#pragma once

#include "snapshot.h"

namespace check {

// The JVS side's keys as the x64 DLL reads them, with their names on this
// keyboard.
key_bindings read_key_bindings();

// Both DLLs read SLIDEBRIDGE_LOG when they are attached; "info" shows the
// input thread's start too, unless the player set a value of their own.
// Sets the variable where it is unset and notes the value in `facts`.
void choose_log_filter(snapshot& facts);

}  // namespace check
