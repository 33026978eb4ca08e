// The i key's offer: when a dropped game's folder lacks the files, and the words that offer it.
#include "install_offer.h"

#include "probe_outcomes.h"
#include "tool_variants.h"

namespace check {

// Decides from a snapshot whether the live view may offer to copy slidebridge's files, and builds
// the sentence that offers it; the sentence uses the detected variant without testing it for 0, so
// install_offered has to have said yes first.
bool install_offered(const snapshot& facts) {
    if (!facts.live || facts.waiting || facts.folder.game.empty() || facts.install.requested) return false;
    if (detected_variant(facts.probe) == 0 || facts.probe.simulated || facts.folder.release.empty()) return false;
    bool x86_missing = facts.x86.status == side_status::missing;
    // With helper_missing set, a missing x64 side does not count here, though a missing x86 DLL or
    // libusb_elsewhere still brings the offer.
    bool x64_missing = facts.x64.status == side_status::missing && !facts.x64.helper_missing;
    return x86_missing || x64_missing || facts.folder.libusb_elsewhere;
}

std::string install_offer_step(const snapshot& facts) {
    int variant = detected_variant(facts.probe);
    return "Press i: slidebridge-check copies " + dll_name_text(variant, slidebridge::word_size::x86) + ", " +
           dll_name_text(variant, slidebridge::word_size::x64) + " and libusb-1.0.dll from " + facts.folder.release +
           " into " + facts.folder.game + " (keeping any file it replaces as NAME.old), then checks that folder "
           "again.";
}

}  // namespace check
