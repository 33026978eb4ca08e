// What the player is told: the problems, hints and not-yet-checked items a
// snapshot gives, and the status line made from them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "snapshot.h"

namespace check {

// The players' guide, which the sentences point to.
inline constexpr std::string_view players_guide = "players-guide.md";

struct advice {
    std::vector<std::string> problems;  // something is wrong: plain mode exits non-zero
    std::vector<std::string> hints;     // nothing wrong, but worth a word
    std::vector<std::string> unchecked; // not seen working yet (only when there is no problem)
};

advice advise(const snapshot& facts);

// ok only when there is no problem and nothing is left unchecked.
bool all_well(const advice& notes);
// "ok", "FAILED" or "not checked yet: ...".
std::string status_line(const advice& notes);

// libusb-1.0.dll could not be loaded; os error 193 means a DLL of the other
// word size (or no DLL at all). Said alike for the probe and for the
// library's record.
std::string libusb_load_problem(bool wrong_word_size, const std::string& x86_dll);

}  // namespace check
