// What the player is told about one snapshot: its problems, hints and
// not-yet-checked items, and the next step. The advice's parts fill it in
// (advice.cpp and setup_advice.cpp); the screens lay it out.
#pragma once

#include <string>
#include <vector>

namespace check {

struct advice {
    std::vector<std::string> problems;  // something is wrong: plain mode exits non-zero
    std::vector<std::string> hints;     // nothing wrong, but worth a word
    std::vector<std::string> unchecked; // not seen working yet (only when there is no problem)
    std::string next;  // the player's next step, empty while there is none to name yet
};

}  // namespace check
