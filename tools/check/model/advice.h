// What the player is told: the problems, hints and not-yet-checked items a
// snapshot gives, and the status line made from them.
#pragma once

#include <string>

#include "advice_notes.h"
#include "snapshot.h"

namespace check {

// The verdict on one snapshot. Callers work it out once and hand it to the
// renderers, which only lay it out.
advice advise(const snapshot& facts);

// ok only when there is no problem and nothing is left unchecked.
bool all_well(const advice& notes);
// "ok", "FAILED" or "not checked yet: ...".
std::string status_line(const advice& notes);

// Whether both sides have shown what they do: each started and was called
// back (slider) or asked for input (JVS), or it never will be (not found,
// held back, failed to load, to start or to init, ended). A plain check's
// first window waits for this, so that a short window judges the DLLs and
// not how soon a process starts.
bool sides_answered(const snapshot& facts);

}  // namespace check
