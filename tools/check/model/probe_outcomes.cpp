// The probe's outcomes, one row each: the summary the screens show, the
// sentence for the player, and whether that sentence stands in for the x86
// DLL's own record about opening the controller.
#include "probe_outcomes.h"

#include "backends/variants.h"
#include "lib/usb_error_text.h"
#include "platform/usb_api.h"
#include "tool_variants.h"
#include "words.h"

namespace check {
namespace {

// Maps each probe outcome to its texts and flags through one table. The public functions find the
// row with row_of and then call its text function or return its flag, so an outcome's wording and
// behaviour are changed in one place. Summaries need only the probe, while problems take the whole
// snapshot, because some sentences depend on the x86 DLL's name, the chosen variant or whether the
// live view still waits. The usable row also relies on detected_variant, which derives the variant
// from the report length.
std::string call_result(const probe_facts& probe) {
    return probe.call + ": " + slidebridge::usb_error_text(probe.code);
}

std::string pair_of(int variant) {
    return dll_name_text(variant, slidebridge::word_size::x86) + " and " +
           dll_name_text(variant, slidebridge::word_size::x64);
}

// Fills the problem column where there is nothing to tell: probe_problem calls the pointer without
// a null check, and an empty string means no problem.
std::string no_problem(const snapshot&) { return {}; }

// Rows are filled by position, and the last two fields are both bool, so swapping them in a row
// would still compile and change what the outcome does.
struct outcome_row {
    probe_facts::outcome_t outcome;
    std::string (*summary)(const probe_facts& probe);
    std::string (*problem)(const snapshot& facts);
    // Set for failures from starting libusb up to opening the controller. Rows for a libusb that
    // could not be loaded or used, and those reached after opening, leave it false.
    bool explains_open_record;
    bool worth_waiting;  // the player can put it right while the tool runs
};

// The lambdas capture nothing, so they convert to the plain function pointers of outcome_row. That
// needs the exact return type, which is why those returning a bare literal or {} spell out
// std::string. not_run has to stay first, because row_of falls back to the first row.
const outcome_row outcome_rows[] = {
    {probe_facts::not_run, [](const probe_facts&) -> std::string { return "not probed"; }, no_problem, false, false},
    {probe_facts::no_libusb, [](const probe_facts&) -> std::string { return "libusb-1.0.dll could not be loaded"; },
     [](const snapshot& facts) {
         // 193 is the Windows error for a file that is not a valid image for this process, such as
         // a 64-bit DLL loaded by a 32-bit one; other load errors get the sentence about a missing
         // file.
         return libusb_load_problem(facts.probe.load_code == 193,
                                    facts.x86.dll_name.empty() ? "the x86 DLL" : facts.x86.dll_name);
     },
     false, false},
    {probe_facts::bad_libusb, [](const probe_facts&) -> std::string { return "libusb-1.0.dll is not libusb 1.0"; },
     [](const snapshot& facts) {
         return "The libusb-1.0.dll in " + facts.probe.libusb_path +
                " is not the libusb 1.0 slidebridge needs. Replace it with the package's libusb-1.0.dll (" +
                facts.probe.load_error + ").";
     },
     false, false},
    {probe_facts::usb_not_started,
     [](const probe_facts& probe) {
         return "libusb could not start: " + std::string(slidebridge::usb_error_text(probe.code)) + " (" +
                probe.call + ")";
     },
     [](const snapshot& facts) {
         return "libusb could not start (" + call_result(facts.probe) + "), so the game could not read the "
                "controller either: the x86 DLL would end the game's 32-bit process. Restart Windows; if it stays, "
                "replace libusb-1.0.dll with the package's.";
     },
     true, false},
    {probe_facts::usb_failed, [](const probe_facts& probe) { return "libusb failed (" + call_result(probe) + ")"; },
     [](const snapshot& facts) {
         return "libusb could not look at the USB devices. Restart Windows; if it stays, replace libusb-1.0.dll with "
                "the package's (" + call_result(facts.probe) + ").";
     },
     true, false},
    {probe_facts::none,
     [](const probe_facts& probe) {
         return "none attached (" + std::to_string(probe.devices) + " USB devices listed)";
     },
     [](const snapshot& facts) {
         return "No controller is attached. Plug the controller in (no USB device with ID " + controller_id_text() + " among the " +
                std::to_string(facts.probe.devices) + " listed).";
     },
     true, true},
    {probe_facts::wrong_driver,
     [](const probe_facts& probe) { return "attached, driver not usable by libusb (" + call_result(probe) + ")"; },
     [](const snapshot& facts) {
         return "The controller is attached, but Windows gave it a driver that libusb cannot use. Install WinUSB for "
                "the device with USB ID " + controller_id_text() + " (" + std::string(players_guide) + ", \"Driver\"), then plug it "
                "in again (" + call_result(facts.probe) + ").";
     },
     true, true},
    {probe_facts::held,
     [](const probe_facts& probe) { return "attached, held by another program (" + call_result(probe) + ")"; },
     [](const snapshot& facts) {
         // While the live view waits it carries on by itself: no start again.
         return "The controller is held by another program. Is the game or another slidebridge-check running? Close "
                "it" + std::string(still_waiting(facts) ? "" : ", then start slidebridge-check again") + " (" +
                call_result(facts.probe) + ").";
     },
     true, true},
    {probe_facts::open_failed,
     [](const probe_facts& probe) { return "attached, could not be opened (" + call_result(probe) + ")"; },
     [](const snapshot& facts) {
         return "The controller is attached but could not be opened. Plug it in again, try another USB port, then "
                "start again (" + call_result(facts.probe) + ").";
     },
     true, false},
    {probe_facts::silent, [](const probe_facts&) -> std::string { return "open, but no input report came"; },
     [](const snapshot&) -> std::string {
         return "The controller is open but sent no input report. Plug it in again; if it stays silent, try "
                "another USB port.";
     },
     false, false},
    {probe_facts::read_failed,
     [](const probe_facts& probe) { return "open, but reading failed (" + call_result(probe) + ")"; },
     [](const snapshot& facts) {
         return "The controller is open but reading it failed. Plug it in again, try another USB port (" +
                call_result(facts.probe) + ").";
     },
     false, false},
    {probe_facts::usable,
     [](const probe_facts& probe) {
         // 0 means the reports arrived but no known variant has their length, so the summary gives
         // the length instead of a variant number.
         int variant = detected_variant(probe);
         std::string length = report_length_text(probe.report_length);
         return variant == 0 ? "usable, but it sends " + length +
                                   ", which is none of the variants"
                             : "variant " + std::to_string(variant) + " (" + length + ")";
     },
     [](const snapshot& facts) -> std::string {
         const probe_facts& probe = facts.probe;
         int detected = detected_variant(probe);
         // Tested before the comparison with the chosen variant; otherwise an unknown length would
         // be reported as variant 0 and pair_of would be asked for DLLs of variant 0.
         if (detected == 0)
             return "The controller sends " + report_length_text(probe.report_length) + ": slidebridge knows " +
                    known_report_lengths() + " only, so no pair of DLLs can read it.";
         // A readable controller is still a problem when the chosen variant differs, and the
         // advice names the pair for the detected one. When both agree, the empty string below
         // reports no problem.
         if (detected != facts.variant)
             return "The controller speaks variant " + std::to_string(detected) + " (" +
                    report_length_text(probe.report_length) + "), but variant " +
                    std::to_string(facts.variant) + " was chosen with --variant: give the game " + pair_of(detected) +
                    ", and run slidebridge-check without --variant.";
         return {};
     },
     false, false},
};

const outcome_row& row_of(probe_facts::outcome_t outcome) {
    for (const outcome_row& row : outcome_rows)
        if (row.outcome == outcome) return row;
    return outcome_rows[0];  // an outcome without a row reads as not probed
}

}  // namespace

// x86_dll only goes into the text, so a phrase such as "the x86 DLL" serves as well as a file name
// when the name is not known.
std::string libusb_load_problem(bool wrong_word_size, const std::string& x86_dll) {
    if (wrong_word_size)
        return "The libusb-1.0.dll beside " + x86_dll +
               " is not a 32-bit DLL: replace it with the package's libusb-1.0.dll, which is the 32-bit one (os error "
               "193).";
    return "libusb-1.0.dll is missing or cannot be loaded. Put the package's libusb-1.0.dll (32-bit) in the folder of " +
           x86_dll + ".";
}

// The length must match a variant's exactly. A negative length is ruled out before the cast, which
// would turn -1 into the largest std::size_t.
int variant_of_report(int length) {
    for (const slidebridge::variant& v : slidebridge::variants)
        if (length >= 0 && static_cast<std::size_t>(length) == v.report_length) return v.number;
    return 0;
}

// report_length describes a real report only when the outcome is usable, so every other outcome
// gives 0 whatever the field holds. Callers such as install_offered take 0 as variant not known.
int detected_variant(const probe_facts& probe) {
    return probe.outcome == probe_facts::usable ? variant_of_report(probe.report_length) : 0;
}

std::string probe_summary(const probe_facts& probe) { return row_of(probe.outcome).summary(probe); }

// Empty for not_run, and for usable when the detected variant is known and equals the chosen one;
// the other outcomes give a sentence.
std::string probe_problem(const snapshot& facts) { return row_of(facts.probe.outcome).problem(facts); }

bool probe_explains_open_record(const probe_facts& probe) { return row_of(probe.outcome).explains_open_record; }

// True for none, wrong_driver and held, which the player can clear by plugging in, changing the
// driver or closing the other program.
bool probe_worth_waiting(const probe_facts& probe) { return row_of(probe.outcome).worth_waiting; }

// 64 gives "64-byte reports", while 65 gives "reports longer than 64 bytes", because the probe
// stores 65 for a longer report and the true length is not known.
std::string report_length_text(int length) {
    return length > longest_report_told ? "reports longer than " + std::to_string(longest_report_told) + " bytes"
                                        : std::to_string(length) + "-byte reports";
}

// `waiting` alone is not enough: once waiting_ended is set as well, the sentence for a held
// controller has to tell the player to start slidebridge-check again.
bool still_waiting(const snapshot& facts) { return facts.waiting && !facts.waiting_ended; }

}  // namespace check
