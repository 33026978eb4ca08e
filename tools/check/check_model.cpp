/*
 * Turns what the check has observed into text and verdicts, without touching the controller or the
 * DLLs. State lines travel as text: the format_jvs_ functions write them and parse_jvs_line reads
 * them back, so both must agree on word order and number base. Log lines and counter samples are
 * folded into bounded histories owned by the caller. advise then reads a whole snapshot, the
 * probe's outcome, both sides' states and the distinct log lines among it, and sorts its findings
 * into problems, hints and unchecked items. all_well and status_line reduce those lists to a
 * verdict.
 */
#include "check_model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "lib/usb_error_text.h"
#include "platform/usb_api.h"
#include "log/log_filter.h"

namespace check {
namespace {

// The trailing space belongs to the prefix: a line that starts with "@jvsx" is not taken for one
// of these lines.
constexpr std::string_view jvs_prefix = "@jvs ";
// Counts entries after repeats have been folded together, so eight entries can stand for far more
// than eight lines.
constexpr std::size_t recent_log_lines = 8;
// Once this many different texts are stored, new ones are no longer added, and advise does not see
// them.
constexpr std::size_t distinct_log_lines = 64;
// Repeats are not folded in this list, so a record that comes many times a second can push the
// older lines out.
constexpr std::size_t report_log_lines = 400;
// Seconds that a rate should cover at least, once enough samples have been taken.
constexpr double rate_span_s = 1.0;

// The digits argument is a minimum width, not a limit: hex(0x102, 4) gives "0102", while
// hex(0x123, 2) gives "123". The buffer has room for 15 characters and the terminating zero; a
// 32-bit value needs at most 8.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Splits off the next space-separated word.
std::string_view next_word(std::string_view& rest) {
    // Leading spaces are skipped, so several in a row separate words just as one does: "  12 3"
    // yields "12" and leaves " 3". An empty result means that nothing is left, which the parser
    // uses both to refuse a missing field and to make sure that no extra word follows.
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    std::size_t end = rest.find(' ');
    // With no further space, end is npos and substr takes everything up to the end. The word is a
    // view into the caller's line and is valid only as long as that text is.
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
}

// Succeeds only when the whole word is a number that fits the type. On failure the value may still
// have changed: "12a" in base 10 stores 12 and then returns false, so callers must go by the
// result. from_chars accepts no "0x" in base 16, which is why the lines carry bare hex digits.
template <typename Number>
bool parse_number(std::string_view word, Number& value, int base) {
    if (word.empty()) return false;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    return error == std::errc() && end == word.data() + word.size();
}

}  // namespace

// ---- The JVS helper's lines ------------------------------------------------

std::string format_jvs_loaded(std::uint16_t api_version) {
    // An api_version of 0x0102 becomes "@jvs loaded 0102".
    return std::string(jvs_prefix) + "loaded " + hex(api_version, 4);
}

// The status goes out as its unsigned bit pattern, so -1 is written as FFFFFFFF and no minus sign
// has to be parsed.
std::string format_jvs_init(std::int32_t status) {
    return std::string(jvs_prefix) + "init " + hex(static_cast<std::uint32_t>(status), 8);
}

// The reason comes last because it is free text that may contain spaces; the parser takes the rest
// of the line as it stands. A line break in it would split the message for a reader that goes line
// by line.
std::string format_jvs_load_failed(std::string_view reason) {
    return std::string(jvs_prefix) + "load-failed " + std::string(reason);
}

// Counts are decimal, the two bit masks hexadecimal. 120 polls, 3 changes, buttons 1, beams 0x3F
// and 2 coins give "@jvs state 120 3 01 3F 2". A field added or moved here needs the same change
// in parse_jvs_line, which rejects a line with too few or too many words.
std::string format_jvs_state(const jvs_state& state) {
    return std::string(jvs_prefix) + "state " + std::to_string(state.polls) + " " + std::to_string(state.changes) +
           " " + hex(state.buttons, 2) + " " + hex(state.beams, 2) + " " + std::to_string(state.coins);
}

// The kind is set only after every field has been read, so a damaged line keeps the kind of a
// fresh jvs_line. Its other fields may be partly filled by then and mean nothing until the kind
// has been checked.
jvs_line parse_jvs_line(std::string_view line) {
    jvs_line parsed;
    if (!line.starts_with(jvs_prefix)) return parsed;
    std::string_view rest = line.substr(jvs_prefix.size());
    std::string_view kind = next_word(rest);
    if (kind == "loaded") {
        if (parse_number(next_word(rest), parsed.api_version, 16) && next_word(rest).empty())
            parsed.kind = jvs_line::loaded;
    } else if (kind == "init") {
        // Parsed as unsigned first: 80004005 does not fit a signed 32-bit number, and from_chars
        // would report it as out of range. The cast afterwards restores the negative status.
        std::uint32_t status = 0;
        if (parse_number(next_word(rest), status, 16) && next_word(rest).empty()) {
            parsed.kind = jvs_line::init;
            parsed.status = static_cast<std::int32_t>(status);
        }
    } else if (kind == "load-failed") {
        // An empty reason is accepted: the message that loading failed matters even without an
        // explanation.
        std::size_t start = rest.find_first_not_of(' ');
        parsed.reason = start == std::string_view::npos ? std::string() : std::string(rest.substr(start));
        parsed.kind = jvs_line::load_failed;
    } else if (kind == "state") {
        // The && chain reads the words from left to right and stops at the first bad one, so its
        // order is the order of the fields in the line.
        jvs_state& state = parsed.jvs;
        if (parse_number(next_word(rest), state.polls, 10) && parse_number(next_word(rest), state.changes, 10) &&
            parse_number(next_word(rest), state.buttons, 16) && parse_number(next_word(rest), state.beams, 16) &&
            parse_number(next_word(rest), state.coins, 10) && next_word(rest).empty())
            parsed.kind = jvs_line::state;
    }
    return parsed;
}

// ---- Log records -----------------------------------------------------------

void add_log_line(log_history& history, std::string_view side, std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // Blank lines leave every counter and list untouched.
    if (line.empty()) return;
    // Other lines (warnings about SLIDEBRIDGE_LOG) are shown but are no records.
    for (std::string_view level : {"ERROR ", "WARN ", "INFO ", "DEBUG ", "TRACE "})
        if (line.starts_with(level)) ++history.records;
    // The space after the level is part of the test, so a line that merely begins with a longer
    // word such as "ERRORS" is not counted.
    if (line.starts_with("ERROR ")) ++history.errors;
    // Searched for anywhere in the line, since the message stands behind the level and not at the
    // start. A line counts as one LED failure even if it held both texts.
    if (line.find("Could not write slider LED data: ") != std::string_view::npos ||
        line.find("Could not write RGB LED data: ") != std::string_view::npos)
        ++history.led_failures;
    ++history.lines;
    // This list gets a new entry for each line, with a count of 1, so it shows the real sequence.
    // One line is added per call, so dropping one is enough to keep the limit.
    history.all.push_back({std::string(side), std::string(line), 1});
    if (history.all.size() > report_log_lines) history.all.pop_front();

    // A controller that keeps failing repeats one record many times a
    // second: one line with a count says the same and keeps the rest visible.
    if (!history.recent.empty() && history.recent.back().side == side && history.recent.back().line == line) {
        // Only the newest entry is compared, and both side and text must match. The lines A, A, B,
        // A become A twice, B once and A once, which keeps the order visible.
        ++history.recent.back().repeats;
    } else {
        history.recent.push_back({std::string(side), std::string(line), 1});
        if (history.recent.size() > recent_log_lines) history.recent.pop_front();
    }
    // Compares the text alone: the same line from both sides is stored once. The first texts to
    // arrive stay for good, so an early error still reaches advise after it has scrolled out of
    // the recent lines.
    if (history.distinct.size() < distinct_log_lines &&
        std::find(history.distinct.begin(), history.distinct.end(), line) == history.distinct.end())
        history.distinct.emplace_back(line);
}

// ---- Rates -------------------------------------------------------------------

void add_sample(rate_window& window, double seconds, const counters& totals) {
    // Times must not run backwards, since the window is measured from its ends. With samples at 0,
    // 0.5, 1.0 and 1.5 s, the last one makes the sample at 0.5 a full second old, so the one at 0
    // goes and the window covers 0.5 to 1.5. Two samples are kept however far apart they are.
    window.samples.emplace_back(seconds, totals);
    // Keep one sample at least rate_span_s old, so the rate covers a whole span.
    while (window.samples.size() > 2 && seconds - window.samples[1].first >= rate_span_s) window.samples.pop_front();
}

// Differences of running totals, not averages of single rates: a total that goes from 100 to 600
// in 1.25 s gives 400 per second.
std::array<double, rate_kinds> current_rates(const rate_window& window) {
    std::array<double, rate_kinds> rates{};
    // One sample has nothing to be compared with, so all rates are zero until the second one
    // arrives.
    if (window.samples.size() < 2) return rates;
    const auto& [first_s, first] = window.samples.front();
    const auto& [last_s, last] = window.samples.back();
    double span = last_s - first_s;
    // Two samples with the same time would otherwise divide by zero.
    if (span <= 0) return rates;
    for (int kind = 0; kind < rate_kinds; ++kind)
        rates[kind] = static_cast<double>(last[kind] - first[kind]) / span;
    return rates;
}

// ---- The controller probe -------------------------------------------------------

int variant_of_report(int length) {
    // The report's length is the only thing that tells the variants apart; 0 stands for a length
    // that fits neither.
    if (length == v1_report_length) return 1;
    if (length == v2_report_length) return 2;
    return 0;
}

// 0 covers two cases: the probe did not get as far as a usable controller, or it did and the
// length is unknown. The length is looked at only after a usable outcome, so a value left in the
// other cases does no harm.
int detected_variant(const probe_facts& probe) {
    return probe.outcome == probe_facts::usable ? variant_of_report(probe.report_length) : 0;
}

namespace {

std::string call_result(const probe_facts& probe) {
    return probe.call + ": " + slidebridge::usb_error_text(probe.code);
}

}  // namespace

// The short form for a status display, without advice; probe_problem words the same outcomes as
// instructions. An outcome added to the enumeration needs a case in both, or it falls through to
// the text for a usable controller.
std::string probe_summary(const probe_facts& probe) {
    switch (probe.outcome) {
    case probe_facts::not_run: return "not probed";
    case probe_facts::no_libusb: return "libusb-1.0.dll could not be loaded";
    case probe_facts::bad_libusb: return "libusb-1.0.dll is not libusb 1.0";
    case probe_facts::usb_failed: return "libusb failed (" + call_result(probe) + ")";
    case probe_facts::none: return "none attached (" + std::to_string(probe.devices) + " USB devices listed)";
    case probe_facts::wrong_driver: return "attached, driver not usable by libusb (" + call_result(probe) + ")";
    case probe_facts::held: return "attached, held by another program (" + call_result(probe) + ")";
    case probe_facts::open_failed: return "attached, could not be opened (" + call_result(probe) + ")";
    case probe_facts::silent: return "open, but no input report came";
    case probe_facts::read_failed: return "open, but reading failed (" + call_result(probe) + ")";
    case probe_facts::usable: break;
    }
    int variant = detected_variant(probe);
    std::string length = std::to_string(probe.report_length) + "-byte reports";
    return variant == 0 ? "usable, but it sends " + length + ", which is neither variant"
                        : "variant " + std::to_string(variant) + " (" + length + ")";
}

bool shows_error_records(std::string_view log_filter_value) {
    // The filter is built by the library's own parser, so the answer follows the rules the DLL
    // applies. The callback drops whatever the parser has to say about the value.
    slidebridge::log_filter filter =
        slidebridge::build_log_filter(log_filter_value, [](const char*, std::size_t) {});
    // A message filter counts as hiding errors even when the error level is on, because it may let
    // some error records through and hold others back.
    return slidebridge::log_level_enabled(filter, slidebridge::log_level::error, "slidebridge") &&
           !filter.message_filter;
}

// ---- Advice ------------------------------------------------------------------

namespace {

constexpr std::string_view guide = "players-guide.md";

// Keeps the order of first appearance. Texts must match exactly: two sentences that differ only in
// an error code both stay.
void add_once(std::vector<std::string>& list, std::string text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// Cuts at the first arrow, so a later " -> " stays in the message. A record without one gives an
// empty view, which matches no known message in advice_for_record.
std::string_view record_message(std::string_view line) {
    std::size_t arrow = line.find(" -> ");
    return arrow == std::string_view::npos ? std::string_view() : line.substr(arrow + 4);
}

bool is_error_record(std::string_view line) { return line.starts_with("ERROR "); }

// libusb-1.0.dll could not be loaded; os error 193 means a DLL of the other
// word size (or no DLL at all).
std::string libusb_load_problem(bool wrong_word_size, const std::string& x86_dll) {
    if (wrong_word_size)
        return "The libusb-1.0.dll beside " + x86_dll +
               " is not a 32-bit DLL: replace it with the package's libusb-1.0.dll, which is the 32-bit one (os error "
               "193).";
    return "libusb-1.0.dll is missing or cannot be loaded. Put the package's libusb-1.0.dll (32-bit) in the folder of " +
           x86_dll + ".";
}

std::string pair_of(int variant) {
    std::string v = std::to_string(variant);
    return "slidebridge-v" + v + "-x86.dll and slidebridge-v" + v + "-x64.dll";
}

// What the probe found wrong, as one sentence; empty when nothing.
std::string probe_problem(const snapshot& facts) {
    const probe_facts& probe = facts.probe;
    const std::string guide_driver = std::string(guide) + ", \"Driver\"";
    switch (probe.outcome) {
    case probe_facts::not_run:
        return {};
    case probe_facts::no_libusb:
        // The check for 193 picks between replacing the file and supplying it. The DLL's name can
        // still be empty, and the sentence then needs a general phrase in its place.
        return libusb_load_problem(probe.load_code == 193, facts.x86.dll_name.empty() ? "the x86 DLL" : facts.x86.dll_name);
    case probe_facts::bad_libusb:
        return "The libusb-1.0.dll in " + probe.libusb_path +
               " is not the libusb 1.0 slidebridge needs. Replace it with the package's libusb-1.0.dll (" +
               probe.load_error + ").";
    case probe_facts::usb_failed:
        return "libusb could not look at the USB devices. Restart Windows; if it stays, replace libusb-1.0.dll with "
               "the package's (" + call_result(probe) + ").";
    case probe_facts::none:
        return "No controller is attached. Plug the controller in and wait until Windows has set it up (no USB "
               "device with ID 1CCF 2333 among the " + std::to_string(probe.devices) + " listed).";
    case probe_facts::wrong_driver:
        return "The controller is attached, but Windows gave it a driver that libusb cannot use. Install WinUSB for "
               "the device with USB ID 1CCF 2333 (" + guide_driver + "), then plug it in again (" +
               call_result(probe) + ").";
    case probe_facts::held:
        return "The controller is held by another program. Is the game or another slidebridge-check running? Close "
               "it, then start slidebridge-check again (" + call_result(probe) + ").";
    case probe_facts::open_failed:
        return "The controller is attached but could not be opened. Plug it in again, try another USB port, then "
               "start again (" + call_result(probe) + ").";
    case probe_facts::silent:
        return "The controller is open but sent no input report. Plug it in again; if it stays silent, try another "
               "USB port.";
    case probe_facts::read_failed:
        return "The controller is open but reading it failed. Plug it in again, try another USB port (" +
               call_result(probe) + ").";
    case probe_facts::usable:
        break;
    }
    // Only a usable controller gets this far, so 0 now means an unknown report length and nothing
    // else.
    int detected = detected_variant(probe);
    if (detected == 0)
        return "The controller sends " + std::to_string(probe.report_length) +
               "-byte input reports: slidebridge knows 11 bytes (variant 1) and 36 bytes (variant 2) only, so "
               "neither pair of DLLs can read it.";
    // choose_files prefers a forced variant and otherwise takes the detected one, so once it has
    // run the two differ only if --variant named the other pair.
    if (detected != facts.variant)
        return "The controller speaks variant " + std::to_string(detected) + " (" +
               std::to_string(probe.report_length) + "-byte reports), but variant " + std::to_string(facts.variant) +
               " was chosen with --variant: give the game " + pair_of(detected) +
               ", and run slidebridge-check without --variant.";
    return {};
}

// What the player can do about one error record of the library.
std::optional<std::string> advice_for_record(std::string_view message, const snapshot& facts) {
    // Matches the message by its beginning, then the reason behind it. Some reasons are bare words
    // such as Busy and others carry their own quotation marks, which are part of the comparison.
    // The order matters: a libusb that failed to load is explained before the probe's outcome can
    // suppress the advice. That suppression is a range test, so the outcomes from usb_failed to
    // open_failed must stay together in the enumeration.
    const std::string x86_dll = facts.x86.dll_name;
    constexpr std::string_view open_failed = "Could not initialize controller: ";
    constexpr std::string_view read_failed = "Failed to read data from controller: ";
    if (message.starts_with(open_failed)) {
        std::string_view reason = message.substr(open_failed.size());
        if (reason.starts_with("\"libusb-1.0.dll could not be loaded"))
            return libusb_load_problem(reason.find("(os error 193)") != std::string_view::npos, x86_dll);
        // The probe has said in its own words why the controller cannot be opened.
        if (facts.probe.outcome >= probe_facts::usb_failed && facts.probe.outcome <= probe_facts::open_failed)
            return std::nullopt;
        if (reason == "\"Device not found.\"")
            return "Device not found. Plug the controller in and wait until Windows has set it up. If it is plugged "
                   "in, Windows may have given it a driver that libusb cannot open: install WinUSB for the device "
                   "with USB ID 1CCF 2333 (" + std::string(guide) + ", \"Driver\"). A controller that another "
                   "program has open cannot be opened either: close the game, other copies of slidebridge-check "
                   "and any controller software.";
        // Only the beginning is compared, because the name of the entry point follows in the same
        // text.
        if (reason.starts_with("\"libusb-1.0.dll has no entry point"))
            return "The libusb-1.0.dll beside " + x86_dll +
                   " is not the libusb 1.0 this library needs. Replace it with the package's libusb-1.0.dll.";
        if (reason == "Busy" || reason == "Access")
            return "libusb opened the controller but could not select its configuration or claim its interface (" +
                   std::string(reason) +
                   "); another program may be using it. Close the game, other copies of slidebridge-check and any "
                   "controller software, plug the controller in again, then start again.";
        if (reason == "NotSupported" || reason == "NotFound")
            return "The controller is bound to a driver that libusb cannot use (" + std::string(reason) +
                   "). Install WinUSB for the device with USB ID 1CCF 2333 (" + std::string(guide) +
                   ", \"Driver\"), then plug it in again.";
        if (reason == "NoDevice")
            return "The controller went away while it was being opened (NoDevice). Plug it in again and restart.";
        if (reason == "\"Could not store device handle\"")
            return "The controller was opened a second time in one process; the first connection stays in use. "
                   "Nothing to do (chuni_io_slider_init ran twice).";
        // Any other reason is passed on as it stands, so an unforeseen error code still reaches
        // the player.
        return "USB error while opening the controller (" + std::string(reason) +
               "). Plug the controller in again, try another USB port, then restart.";
    }
    if (message.starts_with("Could not acquire shared memory: ") ||
        message.starts_with("Could not obtain shared memory for controller input: "))
        return "The shared input block that joins the two processes could not be set up. Close the game and other "
               "copies of slidebridge-check; if it stays, delete the folder %TEMP%\\slidebridge and restart.";
    if (message.starts_with(read_failed)) {
        std::string_view code = message.substr(read_failed.size());
        if (code == "Timeout")
            return "The controller sent no input report for 20 ms (Timeout). A few of these at start are harmless; "
                   "if they keep coming, check the cable and plug the controller in again.";
        if (code == "NoDevice" || code == "Io" || code == "Pipe")
            return "The controller was unplugged or stopped answering (" + std::string(code) +
                   "). The library does not reconnect: close the game or this tool, plug the controller in, and "
                   "start again.";
        return "Reading the controller failed (" + std::string(code) +
               "). Plug the controller in again; if it keeps happening, try another USB port.";
    }
    if (message.starts_with("Could not write slider LED data: ") ||
        message.starts_with("Could not write RGB LED data: "))
        return "The controller did not take an LED packet. Lights may lag or stay dark; if it keeps happening, plug "
               "the controller in again.";
    // No advice for this message. advise still remembers that an error record was seen.
    return std::nullopt;
}

// The reason is always quoted; a remedy follows only for the two causes recognised by their text.
// A change to the wording of load_error would silently drop the remedy.
std::string side_load_problem(const side_facts& side, std::string_view word_size) {
    std::string text = side.dll_name + " could not be loaded: " + side.load_error + ".";
    if (side.load_error.find("os error 193") != std::string::npos)
        text += " It is not a " + std::string(word_size) + " DLL: use " + side.dll_name + " from the package.";
    else if (side.load_error.starts_with("missing export"))
        text += " It is not a slidebridge DLL: use " + side.dll_name + " from the package.";
    return text;
}

// Shown as a bit pattern, the usual way to write such codes: -1 reads 0xFFFFFFFF.
std::string status_text(std::int32_t status) {
    return "0x" + hex(static_cast<std::uint32_t>(status), 8);
}

}  // namespace

// Hints do not count here, so a player who has touched nothing yet can still get a good result.
bool all_well(const advice& notes) { return notes.problems.empty() && notes.unchecked.empty(); }

// Problems come before unchecked items. Two open items read "not checked yet: no slider callback
// yet, no JVS poll yet".
std::string status_line(const advice& notes) {
    if (!notes.problems.empty()) return "FAILED";
    if (notes.unchecked.empty()) return "ok";
    std::string text = "not checked yet: ";
    for (std::size_t index = 0; index < notes.unchecked.size(); ++index)
        text += (index == 0 ? "" : ", ") + notes.unchecked[index];
    return text;
}

// Works from the snapshot alone and keeps nothing between calls. The order of the blocks matters:
// several later ones ask whether problems is still empty, so a new check that can find a problem
// belongs before them.
advice advise(const snapshot& facts) {
    advice result;
    auto& problems = result.problems;

    // First in the list, since a controller that cannot be used is often the cause of what the
    // later checks find.
    if (std::string text = probe_problem(facts); !text.empty()) add_once(problems, std::move(text));

    switch (facts.x86.status) {
    case side_status::missing:
        add_once(problems, facts.x86.dll_name + " was not found in " + facts.x86.folder +
                               ". Keep the package's files together in one folder and start slidebridge-check.exe "
                               "there, or name the DLLs' folder with --dir.");
        break;
    case side_status::load_failed:
        add_once(problems, side_load_problem(facts.x86, "32-bit"));
        break;
    case side_status::running:
        // The sentence spells the expected version out, so it has to change together with
        // expected_api_version.
        if (facts.x86.api_version != expected_api_version)
            add_once(problems, facts.x86.dll_name + " reports interface version 0x" + hex(facts.x86.api_version, 4) +
                                   " instead of 0x0102.");
        // No init_result means the call has not answered yet, which is no failure. After a success
        // the callbacks get 1.5 s to appear: with none at 1.2 s the item is merely unchecked, at
        // 1.6 s it is a problem. After a failed init only the failure is told, as missing
        // callbacks would add nothing.
        if (facts.x86.init_result && *facts.x86.init_result != 0)
            add_once(problems, "The device side could not open the controller: the game would get no slider input "
                               "and its lights stay dark (chuni_io_slider_init failed, " +
                                   status_text(*facts.x86.init_result) + ").");
        else if (facts.x86.init_result && facts.slider_callback_total == 0 && facts.elapsed_s > 1.5)
            add_once(problems, "The slider thread does not run: the game would get no slider input (no callback "
                               "from chuni_io_slider_start).");
        break;
    // A side that has not started is no problem yet; it is listed as unchecked further down.
    default:
        break;
    }

    switch (facts.x64.status) {
    case side_status::missing:
        // Two files can be missing on this side. Without the helper only the check is incomplete,
        // while without the DLL the game itself lacks its input.
        if (facts.x64.helper_missing)
            add_once(problems, facts.x64.helper_name + " was not found beside slidebridge-check.exe or in " +
                                   facts.x64.folder + ": without it this check cannot show the JVS side. Copy " +
                                   facts.x64.helper_name + " from the release folder beside slidebridge-check.exe.");
        else
            add_once(problems, facts.x64.dll_name + " was not found in " + facts.x64.folder +
                                   ". The game's 64-bit process needs it; without it this check cannot show the air "
                                   "beams, test, service and coins.");
        break;
    case side_status::load_failed:
        // These two cases mean that the helper program did not get going, so the error is told
        // about it and not about a DLL. load_error continues the sentence after the helper's name.
        if (facts.x64.dll_name.empty() || facts.x64.load_error.starts_with("could not start"))
            add_once(problems, facts.x64.helper_name + " " + facts.x64.load_error + ".");
        else
            add_once(problems, side_load_problem(facts.x64, "64-bit"));
        break;
    case side_status::ended: {
        // Ending is a problem even with exit code 0, because the helper is meant to run as long as
        // the check; the code is named only when it is known and not zero.
        std::string code;
        if (facts.x64.exit_code && *facts.x64.exit_code != 0)
            code = " with exit code " + std::to_string(*facts.x64.exit_code);
        add_once(problems, "The JVS side (" + facts.x64.helper_name + ") ended unexpectedly" + code + ".");
        break;
    }
    case side_status::running:
        if (facts.x64.api_version != expected_api_version)
            add_once(problems, facts.x64.dll_name + " reports interface version 0x" + hex(facts.x64.api_version, 4) +
                                   " instead of 0x0102.");
        // The same rule as on the device side, with polls in place of callbacks: a failed init
        // hides the missing polls, and a successful one gets 1.5 s.
        if (facts.x64.init_result && *facts.x64.init_result != 0)
            add_once(problems, "The JVS side could not start: the game would get no air beams, test, service or "
                               "coins (chuni_io_jvs_init failed, " +
                                   status_text(*facts.x64.init_result) + ").");
        else if (facts.x64.init_result && facts.jvs_poll_total == 0 && facts.elapsed_s > 1.5)
            add_once(problems, "The JVS side does not answer: no poll has been reported.");
        break;
    default:
        break;
    }

    // Set for each error record, with or without advice, so that an unknown error cannot pass
    // unnoticed.
    bool record_problem = false;
    for (const std::string& line : facts.log.distinct) {
        // Tested before the error check, which would skip this line because it has no level in
        // front.
        if (line.starts_with("warning: invalid logging spec")) {
            add_once(problems, "SLIDEBRIDGE_LOG has a value the library cannot read (" + facts.log_filter +
                                   "); see " + std::string(guide) + ", \"Log records\".");
            continue;
        }
        if (!is_error_record(line)) continue;
        record_problem = true;
        // Different records can lead to the same sentence, for instance the two LED messages;
        // add_once shows it once.
        if (auto text = advice_for_record(record_message(line), facts)) add_once(problems, std::move(*text));
    }
    // A last resort for records nobody has advice for. When the probe has already explained the
    // failure, problems is not empty and this general sentence is left out.
    if (record_problem && problems.empty())
        add_once(problems, "The library wrote error records; see " + std::string(guide) + ", \"Log records\".");

    // A key code that names no key on this keyboard can never be pressed.
    const struct {
        const char* name;
        std::uint32_t code;
        // A reference into the snapshot, not a copy; the array must not outlive facts.
        const std::string& key_name;
    } keys[] = {{"test", facts.keys.test, facts.keys.test_name},
                {"service", facts.keys.service, facts.keys.service_name},
                {"coin", facts.keys.coin, facts.keys.coin_name}};
    for (const auto& key : keys)
        if (key.code == 0 || key.key_name.empty())
            add_once(problems, std::string("The ") + key.name + " key can never work: its code 0x" +
                                   hex(key.code, 2) + " is no key on this keyboard. Set " + key.name +
                                   "= in .\\segatools.ini, section [io3], to a key's code (" + std::string(guide) +
                                   ", \"Keys\").");

    // Added only next to another problem, whose reason may be hidden. With no problem the same
    // fact becomes an unchecked item below, since silence then proves nothing.
    if (!problems.empty() && facts.error_records_hidden)
        add_once(problems, "SLIDEBRIDGE_LOG=" + facts.log_filter +
                               " hides the library's error records, so their reasons are missing here. Start "
                               "slidebridge-check again with SLIDEBRIDGE_LOG unset (in the console: set "
                               "SLIDEBRIDGE_LOG=).");

    // Without a device side reading the controller, the block still holds
    // whatever the last run left in its backing file.
    bool device_reading =
        facts.x86.status == side_status::running && facts.x86.init_result && *facts.x86.init_result == 0;
    // Needs at least one state from the JVS side, and buttons or beams that are not zero. It is
    // given beside problems too, since a device side that failed is just when old input would
    // mislead.
    if (!device_reading && facts.jvs_seen && (facts.jvs.beams != 0 || facts.jvs.buttons != 0))
        result.hints.push_back("The JVS side shows input although nothing reads the controller: that is the last "
                               "report an earlier run left in the shared input block (%TEMP%\\slidebridge).");

    // What has not been seen working yet keeps the status from being ok.
    if (problems.empty()) {
        // Only the first missing step is named: no callback can be expected before init has
        // answered. Failed or missing sides have already filled problems and do not get here.
        if (facts.x86.status == side_status::not_started || !facts.x86.init_result)
            result.unchecked.push_back("the device side has not started");
        else if (facts.slider_callback_total == 0)
            result.unchecked.push_back("no slider callback yet");
        if (facts.x64.status == side_status::not_started || !facts.x64.init_result)
            result.unchecked.push_back("the JVS side has not answered");
        else if (facts.jvs_poll_total == 0)
            result.unchecked.push_back("no JVS poll yet");
        // A failure would not show: nothing proves that none happened.
        if (facts.error_records_hidden)
            result.unchecked.push_back("failures, since SLIDEBRIDGE_LOG=" + facts.log_filter +
                                       " hides the library's error records (start again with SLIDEBRIDGE_LOG "
                                       "unset: set SLIDEBRIDGE_LOG=)");
    }

    // Suggestions to try the inputs wait until there is no problem, so they do not distract from a
    // repair. Each also waits for its side's init to answer, as a touch or a hand before that
    // could not show up.
    if (problems.empty()) {
        if (facts.x86.init_result && facts.cells_seen == 0 && facts.touch_order.empty())
            result.hints.push_back("No touch seen yet: touch the slider and the cell lights up here.");
        if (facts.x64.init_result && facts.beams_seen == 0)
            result.hints.push_back("No air beam seen yet: hold a hand in the air sensors.");
    }
    return result;
}

}  // namespace check
