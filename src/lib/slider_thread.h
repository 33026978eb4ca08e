// The slider thread's body in the device-side build.
#pragma once

#include "backends/backend.h"

namespace slidebridge {

// Runs the backend's slider loop over the block slot's block until the
// running flag is clear; returns at once when the slot is empty. Its own
// share of the slot keeps the view mapped for as long as the loop reads it.
void run_slider_thread(slider_callback callback);

}  // namespace slidebridge
