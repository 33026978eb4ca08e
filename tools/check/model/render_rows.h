// The rows and words the tool's layouts share: the slider, the beams, each
// side, the keys, the files and the log records as text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "snapshot.h"

namespace check {

// The slider rows start at this column; cell c takes columns
// slider_column + 2c and the one after it.
inline constexpr unsigned slider_column = 9;

std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// The name padded to the slider column.
std::string label(std::string_view name);

// The cells shaded by pressure, after the "slider" label: block characters
// (UTF-8), or ASCII.
std::string shade_row(const snapshot& facts, bool unicode);

// "3:255 4:17", or "none".
std::string touched_cells(const snapshot& facts);

// What a touched cell's number pair is.
inline constexpr std::string_view touched_hint = "(cell:pressure, 1 to 255)";

// The cells in the order their touches began, or "none yet".
std::string touch_order(const snapshot& facts);

// "21 of 32: 0-20": the tally a player needs to try every cell.
std::string cells_seen(const snapshot& facts);

// "1 ##  2 --  ...": each beam, broken or not.
std::string beam_row(std::uint8_t beams, bool unicode);

// What the rates should be: the slider thread runs about once a millisecond,
// less what the system's timer gives; the helper reads the air and buttons
// jvs_reads_per_second times a second.
inline constexpr std::string_view normal_rates = "slider callbacks: several hundred to 1000/s is normal";

// What one of the game's processes gets, in plain words: the DLL and how far
// it came.
std::string side_state(const side_facts& side);

inline constexpr std::string_view x86_role = "process (slider, lights)";
inline constexpr std::string_view x64_role = "process (air, buttons, coins)";

// The player cannot be seen by the tool: after the lights were sent, ask
// what they did. `again` says how to run the test once more.
std::string led_question(std::string_view again);

std::string keys_text(const key_bindings& keys);

// Which segatools.ini the keys came from, as the x64 DLL finds it.
std::string ini_text(const key_bindings& keys);

std::string libusb_text(const snapshot& facts);

std::string versions_text(const snapshot& facts);

std::string log_entry_text(const log_entry& entry);

std::string log_summary(const snapshot& facts);

}  // namespace check
