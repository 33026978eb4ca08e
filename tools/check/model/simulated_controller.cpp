// What the check says about the test-only simulated controller.
#include "simulated_controller.h"

namespace check {

std::string simulated_title_note(const snapshot& facts) {
    return facts.probe.simulated ? ", simulated controller" : std::string();
}

// Returns an empty string unless the simulator meets a game's folder, so a check of the
// simulator's own folder reports no problem here.
std::string simulated_controller_problem(const snapshot& facts) {
    if (!facts.probe.simulated || facts.folder.game.empty()) return {};
    // Tested first because a refused install left the folder as it was; the text further down says
    // instead that a game would run with the simulator.
    if (facts.install.refused)
        return "slidebridge-check copied nothing into " + facts.folder.game + ": the libusb-1.0.dll it would copy, " +
               facts.probe.libusb_path + ", is the test-only simulated controller, which no game can use. Run "
               "slidebridge-check --install from the release's folder, with the controller attached.";
    return facts.probe.libusb_path + " is the test-only simulated controller, not libusb: with it the game never "
           "reaches the real controller. Copy the release's libusb-1.0.dll into " + facts.folder.game + ".";
}

// Tests neither probe.simulated nor install.refused, so the caller has to know already that the
// simulator was found.
std::string simulated_controller_next_step(const snapshot& facts) {
    return "Nothing here goes into a game: " + facts.probe.libusb_path + " is the test-only simulated controller. "
           "For a game, run the release's slidebridge-check with the controller attached.";
}

// Also unconditional: it words a refusal that install.refused records, and decides nothing itself.
std::string simulated_install_refused(const snapshot& facts) {
    return "nothing was copied into " + facts.folder.game + ": " + facts.probe.libusb_path +
           " is the test-only simulated controller";
}

}  // namespace check
