// What each outcome of the controller probe means for the player: the
// summary the screens show and the sentence on what to do.
#pragma once

#include <string>

#include "probe_facts.h"
#include "snapshot.h"

namespace check {

// The listed variant whose reports have this length, else 0.
int variant_of_report(int length);
// The variant when the probe read reports of a listed variant, else 0.
int detected_variant(const probe_facts& probe);
// One line on what the probe found ("variant 2 (36-byte reports)", ...).
std::string probe_summary(const probe_facts& probe);
// What the probe found wrong, as one sentence for the player; empty when nothing.
std::string probe_problem(const snapshot& facts);
// Whether the probe has already said, in its own words, why the x86 DLL's
// record "Could not initialize controller" came: its sentence then stands
// in for the record's.
bool probe_explains_open_record(const probe_facts& probe);
// Whether the player can put the outcome right while the tool runs (plug
// the controller in, install its driver, close the program that holds it):
// the live view then probes again until the controller is usable.
bool probe_worth_waiting(const probe_facts& probe);
// "11-byte reports", or "reports longer than 64 bytes".
std::string report_length_text(int length);

// libusb-1.0.dll could not be loaded; os error 193 means a DLL of the other
// word size (or no DLL at all). Said alike for the probe and for the
// library's record.
std::string libusb_load_problem(bool wrong_word_size, const std::string& x86_dll);

// Whether the live view waits for the controller now, and not after the
// player quit the wait.
bool still_waiting(const snapshot& facts);

}  // namespace check
