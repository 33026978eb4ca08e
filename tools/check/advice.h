// What the player is told: the problems, hints and not-yet-checked items a
// snapshot gives, and the status line made from them.
#pragma once

#include <string>
#include <vector>

#include "snapshot.h"

namespace check {

struct advice {
    std::vector<std::string> problems;  // something is wrong: plain mode exits non-zero
    std::vector<std::string> hints;     // nothing wrong, but worth a word
    std::vector<std::string> unchecked; // not seen working yet (only when there is no problem)
    std::string next;  // the player's next step, empty while there is none to name yet
};

advice advise(const snapshot& facts);

// ok only when there is no problem and nothing is left unchecked.
bool all_well(const advice& notes);
// "ok", "FAILED" or "not checked yet: ...".
std::string status_line(const advice& notes);

}  // namespace check
