// What the player is told: each topic of the advice, from the probe to the
// hints, and the sentence for each error record of the library.
#include "advice.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "install_offer.h"
#include "lib/usb_error_text.h"
#include "platform/usb_api.h"
#include "host_settings_advice.h"
#include "log/record_texts.h"
#include "probe_outcomes.h"
#include "simulated_controller.h"
#include "setup_advice.h"
#include "tool_variants.h"
#include "words.h"

namespace check {

namespace record_text = slidebridge::record_text;
using slidebridge::usb_error_access;
using slidebridge::usb_error_busy;
using slidebridge::usb_error_io;
using slidebridge::usb_error_no_device;
using slidebridge::usb_error_not_found;
using slidebridge::usb_error_not_supported;
using slidebridge::usb_error_pipe;
using slidebridge::usb_error_timeout;

namespace {

// A record's reason is the message between double quotes.
bool is_quoted(std::string_view reason, std::string_view message) {
    // The exact length test comes first, so front() and back() are read on a text of at least two
    // characters and a longer message with the same start does not match. For a four-letter
    // message the reason must have six characters.
    return reason.size() == message.size() + 2 && reason.front() == '"' && reason.back() == '"' &&
           reason.substr(1, message.size()) == message;
}

// Looser than is_quoted: the closing quote is not tested, so it fits messages that carry further
// detail, such as an operating system error, after their fixed start.
bool quoted_starts_with(std::string_view reason, std::string_view start) {
    // The quote test comes first because substr(1) throws on an empty reason.
    return reason.starts_with('"') && reason.substr(1).starts_with(start);
}

// Whether the reason is the name the library gives one of these libusb results.
bool is_usb_error(std::string_view reason, std::initializer_list<int> codes) {
    // The records hold the error's name, not its number, so each code is turned into its text and
    // the whole reason must equal it.
    return std::any_of(codes.begin(), codes.end(),
                       [&](int code) { return reason == slidebridge::usb_error_text(code); });
}

// A value the player set, cut to fit in a sentence.
std::string shortened(const std::string& value) {
    // A value of 60 characters is shown whole; one of 75 becomes its first 60 followed by "... (75
    // characters)".
    constexpr std::size_t longest = 60;
    return value.size() <= longest ? value : value.substr(0, longest) + "... (" + std::to_string(value.size()) +
                                                 " characters)";
}

// Compares whole sentences, so two causes that lead to the same words are told once, and the first
// one keeps its place in the list. Two sentences that differ in a single detail both stay.
void add_once(std::vector<std::string>& list, std::string text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// What the player can do about one error record of the library.
std::optional<std::string> advice_for_record(std::string_view message, const snapshot& facts) {
    // The name is copied because several sentences below build on it.
    const std::string x86_dll = facts.x86.dll_name;
    constexpr std::string_view open_failed = record_text::open_failed;
    constexpr std::string_view read_failed = record_text::read_failed;
    // The part after the fixed start is the reason, and the tests below go from specific reasons
    // to the general USB sentence at the end.
    if (message.starts_with(open_failed)) {
        std::string_view reason = message.substr(open_failed.size());
        // This test stands before the probe's check, so a libusb that failed to load is reported
        // even when the probe explains the failed open. Error 193 is Windows' code for a file that
        // is no valid program for this process, typically one of the other word size.
        if (quoted_starts_with(reason, record_text::libusb_not_loaded))
            return libusb_load_problem(reason.find("(os error 193)") != std::string_view::npos, x86_dll);
        // The probe has said in its own words why the controller cannot be opened.
        if (probe_explains_open_record(facts.probe)) return std::nullopt;
        // Compared in full because this message comes without any detail after it.
        if (is_quoted(reason, record_text::device_not_found))
            return "Device not found. Plug the controller in and wait until Windows has set it up. If it is plugged "
                   "in, Windows may have given it a driver that libusb cannot open: install WinUSB for the device "
                   "with USB ID " + controller_id_text() + " (" + std::string(players_guide) + ", \"Driver\"). A controller that another "
                   "program has open cannot be opened either: close the game, other copies of slidebridge-check "
                   "and any controller software.";
        if (quoted_starts_with(reason, record_text::libusb_entry_missing))
            return "The libusb-1.0.dll beside " + x86_dll +
                   " is not the libusb 1.0 this library needs. Replace it with the package's libusb-1.0.dll.";
        // Busy and access mean that the device was found but is held elsewhere, so the advice is
        // about other programs and not about the driver.
        if (is_usb_error(reason, {usb_error_busy, usb_error_access}))
            return "libusb opened the controller but could not take it over; another program may be using it. Close "
                   "the game, other copies of slidebridge-check and any controller software, plug the controller in "
                   "again, then start again (" + std::string(reason) +
                   ": selecting its configuration or claiming its interface failed).";
        // Here the driver is the likely cause, so these two codes get the WinUSB advice instead of
        // the one about other programs.
        if (is_usb_error(reason, {usb_error_not_supported, usb_error_not_found}))
            return "The controller is bound to a driver that libusb cannot use. Install WinUSB for the device with "
                   "USB ID " + controller_id_text() + " (" + std::string(players_guide) + ", \"Driver\"), then plug it in again (" +
                   std::string(reason) + ").";
        // The device was there when the open began and vanished before it ended, so replugging is
        // advised rather than a new driver.
        if (is_usb_error(reason, {usb_error_no_device}))
            return "The controller went away while it was being opened. Plug it in again and restart (NoDevice).";
        // A second open is refused while the first connection goes on working, so the sentence
        // tells the player that there is nothing to do.
        if (is_quoted(reason, record_text::handle_not_stored))
            return "The controller was opened a second time in one process; the first connection stays in use. "
                   "Nothing to do (chuni_io_slider_init ran twice).";
        // Reached by the reasons that none of the tests above took; the raw reason goes into the
        // sentence so that a help request still shows it.
        return "USB error while opening the controller. Plug the controller in again, try another USB port, then "
               "restart (" + std::string(reason) + ").";
    }
    // Both records have the cause that advise() has already asked shared_memory_problem about; the
    // same facts give the same sentence, and add_once drops the second copy.
    if (message.starts_with(record_text::acquire_failed) || message.starts_with(record_text::input_block_failed))
        return shared_memory_problem(facts);
    // Read failures are split into three: a timeout, which may be harmless, a lost device, which
    // needs a restart, and the rest, which names the raw code.
    if (message.starts_with(read_failed)) {
        std::string_view code = message.substr(read_failed.size());
        // A timeout is tested on its own because the connection survives it, unlike the codes
        // below.
        if (is_usb_error(code, {usb_error_timeout}))
            return "The controller sent no input report for 20 ms. A few of these at start are harmless; if they "
                   "keep coming, check the cable and plug the controller in again (Timeout).";
        // These codes count as a lost connection, and since the library does not reconnect,
        // plugging the controller in is not enough without a new start.
        if (is_usb_error(code, {usb_error_no_device, usb_error_io, usb_error_pipe}))
            return "The controller was unplugged or stopped answering. The library does not reconnect: close the "
                   "game or this tool, plug the controller in, and start again (" + std::string(code) + ").";
        return "Reading the controller failed. Plug the controller in again; if it keeps happening, try another "
               "USB port (" + std::string(code) + ").";
    }
    // Slider and other lights share one sentence, so failures of both kinds appear once in the
    // list.
    if (message.starts_with(record_text::slider_led_failed) || message.starts_with(record_text::rgb_led_failed))
        return "The controller did not take an LED packet. Lights may lag or stay dark; if it keeps happening, plug "
               "the controller in again.";
    // No value means that this record has no advice of its own; add_record_problems then falls
    // back to a general sentence if nothing else was found.
    return std::nullopt;
}

// `word_size` goes into the sentence as it is, such as "32-bit". The load error is put at the end
// in every case, also when its cause is not recognised.
std::string side_load_problem(const side_facts& side, std::string_view word_size) {
    std::string text = side.dll_name + " could not be loaded";
    // 193 is Windows' error for a file of the wrong format or word size. It is searched for
    // anywhere in the text, while the missing export must be at the start.
    if (side.load_error.find("os error 193") != std::string::npos)
        text += ": it is not a " + std::string(word_size) + " DLL. Use " + side.dll_name + " from the package";
    else if (side.load_error.starts_with("missing export"))
        text += ": it is not a slidebridge DLL. Use " + side.dll_name + " from the package";
    return text + " (" + side.load_error + ").";
}

// Runs for a side that is loaded and running, as a DLL can load and start well and still report
// another interface version than the host expects.
void add_api_version_problem(std::vector<std::string>& problems, const side_facts& side) {
    if (side.api_version != expected_api_version)
        add_once(problems, side.dll_name + " does not fit this game's host: use the DLLs of one slidebridge "
                               "package (it reports interface version 0x" + hex(side.api_version, 4) +
                               " instead of 0x0102).");
}

// The cast keeps a negative status readable as its 32-bit pattern: -1 becomes 0xFFFFFFFF.
std::string status_text(std::int32_t status) {
    return "0x" + hex(static_cast<std::uint32_t>(status), 8);
}

// The folder part of a path, with its trailing backslash.
std::string folder_of(const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); }

// The first matching case decides: waiting for the controller, then problems, then anything
// unchecked, then the simulated controller, and last the ready game folder or the files to copy.
// It reads the problems and the unchecked list, so both must be filled before the call.
std::string next_step(const snapshot& facts, const advice& notes) {
    if (still_waiting(facts))
        return "Waiting for the controller: slidebridge-check looks again every second and carries on by itself "
               "once it can use it (q quits).";
    // 0 means that the probe has not told which variant the controller needs; the problem branch
    // below then promises the DLL names for later.
    int variant = detected_variant(facts.probe);
    // An offered install comes before the general "fix this", because it is a more direct way out
    // of the problem.
    if (!notes.problems.empty()) {
        if (install_offered(facts)) return install_offer_step(facts);
        if (variant == 0)
            return "Fix this first, then " + command_again(facts) + ": once it can read the controller, it " +
                   (facts.install.requested ? "copies" : "names") + " the pair of DLLs the game needs.";
        return "Fix this, then " + command_again(facts) + ".";
    }
    // With no problem but something still unchecked there is no step to give, and the empty text
    // says so.
    if (!all_well(notes)) return {};
    // A simulated controller gets its own step, before the ones that tell the player to start the
    // game or copy files.
    if (facts.probe.simulated) return simulated_controller_next_step(facts);
    std::string x86 = dll_name_text(variant, slidebridge::word_size::x86);
    std::string x64 = dll_name_text(variant, slidebridge::word_size::x64);
    // A game folder has been checked in place, so nothing is left to copy; the other case below
    // names the files and where they come from.
    if (!facts.folder.game.empty()) {
        // The pointers may be null when a setting does not name one of the library's DLLs, so they
        // are tested before they are used.
        host_dll_settings named = slidebridge_settings(facts);
        // No problem was found, so the settings name both where they were read.
        if (named.x86 == nullptr || named.x64 == nullptr) return {};
        return facts.folder.game + " is ready: segatools.ini names " + x86 + " in " +
               setting_place(named.x86->setting) + " and " + x64 + " in " + setting_place(named.x64->setting) +
               ", and both are in place with libusb-1.0.dll. Start the game.";
    }
    // When both DLLs lie in one folder it is named once; otherwise each DLL gets its own folder,
    // and libusb goes with the x86 DLL, which is the one that needs it beside it.
    std::string files = facts.x86.folder == facts.x64.folder
                            ? x86 + ", " + x64 + " and libusb-1.0.dll from " + facts.x86.folder
                            : x86 + " and libusb-1.0.dll from " + facts.x86.folder + " and " + x64 + " from " +
                                  facts.x64.folder;
    return "Copy " + files + " into the game's folder (the one with its segatools.ini), then check it with "
           "slidebridge-check --game GAMEFOLDER; --install GAMEFOLDER copies them and checks it in one go.";
}

// The two helpers answer with an empty text when there is nothing to tell, so it is tested before
// it is added; an empty entry in the list would count as a problem and turn the status to FAILED.
void add_probe_and_libusb_problems(const snapshot& facts, std::vector<std::string>& problems) {
    if (std::string text = probe_problem(facts); !text.empty()) add_once(problems, std::move(text));
    if (std::string text = simulated_controller_problem(facts); !text.empty()) add_once(problems, std::move(text));
    // A libusb that --install could not copy is its problem, told already.
    if (facts.folder.libusb_elsewhere && !install_failed(facts)) {
        std::string folder = folder_of(facts.folder.libusb_beside);
        add_once(problems, "The game will not find libusb-1.0.dll: it belongs beside " +
                               (facts.x86.dll_name.empty() ? std::string("the x86 DLL") : facts.x86.dll_name) +
                               " in " + folder + ", and this check loaded " + facts.folder.libusb_loaded +
                               " instead. Copy the package's libusb-1.0.dll into " + folder + ".");
    }
}

void add_x86_problems(const snapshot& facts, std::vector<std::string>& problems) {
    switch (facts.x86.status) {
    case side_status::missing:
        // A DLL that --install could not copy is its problem, told already.
        if (install_failed(facts)) break;
        // --game and --install take no folder of the DLLs: the game's is theirs.
        if (!facts.folder.game.empty())
            add_once(problems, facts.x86.dll_name + " was not found in " + facts.x86.folder +
                                   ": the game's 32-bit process needs it. Copy it there from the release folder.");
        else
            add_once(problems, facts.x86.dll_name + " was not found in " + facts.x86.folder +
                                   ". Keep the package's files together in one folder and start "
                                   "slidebridge-check.exe there, or name the DLLs' folder with --dir.");
        break;
    // The DLL was found but did not load, so the advice is about the file itself and not about
    // where to put it.
    case side_status::load_failed:
        add_once(problems, side_load_problem(facts.x86, "32-bit"));
        break;
    case side_status::running:
        // The version is checked before the start results, so a mismatch is told even when the
        // start failed because of the shared memory and the case ends early.
        add_api_version_problem(problems, facts.x86);
        // A shared memory that could not be set up has said why, in its own sentence.
        if (facts.x86.init_result && *facts.x86.init_result != 0 && shared_memory_failed(facts) &&
            !has_error_record(facts.log, record_text::open_failed))
            break;
        // Reached with a failed start when the shared memory is fine, or when an open failure was
        // logged as well. If the start succeeded, the callback gets 1.5 seconds before its silence
        // counts as a problem, since the thread needs a moment for its first call.
        if (facts.x86.init_result && *facts.x86.init_result != 0)
            add_once(problems, "The game's 32-bit process could not open the controller: it would get no slider input "
                               "and its lights stay dark (chuni_io_slider_init failed, " +
                                   status_text(*facts.x86.init_result) + ").");
        else if (facts.x86.init_result && facts.inputs.slider_callback_total == 0 && facts.elapsed_s > 1.5)
            add_once(problems, "The slider thread does not run: the game would get no slider input (no callback "
                               "from chuni_io_slider_start).");
        break;
    // A side that has not started is no problem here; add_unchecked keeps it from passing as ok.
    default:
        break;
    }
}

// The 64-bit side runs in a helper process, so besides the DLL's own failures this covers a helper
// that is missing, did not start or has ended.
void add_x64_problems(const snapshot& facts, std::vector<std::string>& problems) {
    switch (facts.x64.status) {
    case side_status::missing:
        // A failed install explains a missing DLL but not a missing helper, so the helper is still
        // reported.
        if (install_failed(facts) && !facts.x64.helper_missing) break;
        if (facts.x64.helper_missing)
            add_once(problems, facts.x64.helper_name + " was not found beside slidebridge-check.exe or in " +
                                   facts.x64.folder + ": without it this check cannot show the 64-bit side (air, buttons, coins). Copy " +
                                   facts.x64.helper_name + " from the release folder beside slidebridge-check.exe.");
        else
            add_once(problems, facts.x64.dll_name + " was not found in " + facts.x64.folder +
                                   ". The game's 64-bit process needs it; without it this check cannot show the air "
                                   "beams, test, service and coins.");
        break;
    case side_status::load_failed:
        // Without a DLL name, or when the process itself could not start, the fault lies with the
        // helper, and its error text completes the sentence after its name.
        if (facts.x64.dll_name.empty() || facts.x64.load_error.starts_with("could not start"))
            add_once(problems, facts.x64.helper_name + " " + facts.x64.load_error + ".");
        else
            add_once(problems, side_load_problem(facts.x64, "64-bit"));
        break;
    case side_status::ended: {
        std::string code;
        // Exit code 0, or none known, is left out, as it would tell the player nothing about the
        // cause.
        if (facts.x64.exit_code && *facts.x64.exit_code != 0)
            code = ", exit code " + std::to_string(*facts.x64.exit_code);
        add_once(problems, "The check's 64-bit half, which loads the x64 DLL as the game's 64-bit process does, ended "
                           "unexpectedly (" + facts.x64.helper_name + code + ").");
        break;
    }
    case side_status::running:
        add_api_version_problem(problems, facts.x64);
        // Both sides use the shared memory, so its failure has been told already and a second
        // sentence about this side would only repeat it.
        if (facts.x64.init_result && *facts.x64.init_result != 0 && shared_memory_failed(facts)) break;
        // As on the 32-bit side, a failed start is told at once, while a start that succeeded has
        // 1.5 seconds to show its first poll.
        if (facts.x64.init_result && *facts.x64.init_result != 0)
            add_once(problems, "The x64 DLL could not start: the game's 64-bit process would get no air beams, "
                               "test, service or coins (chuni_io_jvs_init failed, " +
                                   status_text(*facts.x64.init_result) + ").");
        else if (facts.x64.init_result && facts.inputs.jvs_poll_total == 0 && facts.elapsed_s > 1.5)
            add_once(problems, "The 64-bit side (air, buttons, coins) does not answer: the game would get no air beams, "
                               "test, service or coins (no chuni_io_jvs_poll has been reported).");
        break;
    default:
        break;
    }
}

// Must run after the topics that name causes, because its general sentence is added just when the
// list is still empty.
void add_record_problems(const snapshot& facts, std::vector<std::string>& problems) {
    // Set for each error record, also one without advice, so that an unknown record cannot pass
    // unnoticed.
    bool record_problem = false;
    for (const std::string& line : facts.log.distinct) {
        // Tested before the error level and then skipped, so this record gets its own sentence
        // whatever its level and does not count towards the general one.
        if (line.starts_with(record_text::invalid_log_spec)) {
            add_once(problems, "SLIDEBRIDGE_LOG has a value the library cannot read (" + shortened(facts.log_filter) +
                                   "); see " + std::string(players_guide) + ", \"Log records\".");
            continue;
        }
        if (!is_error_record(line)) continue;
        record_problem = true;
        // No value adds nothing here; the record still counts through the flag set above.
        if (auto text = advice_for_record(record_message(line), facts)) add_once(problems, std::move(*text));
    }
    // If any record gave advice the list is no longer empty, so this is for records that nothing
    // so far has explained.
    if (record_problem && problems.empty())
        add_once(problems, "The library wrote error records; see " + std::string(players_guide) + ", \"Log records\".");
}

// Holds references into the snapshot, not copies, so a key_facts must not outlive the snapshot it
// was made from.
struct key_facts {
    // Serves both as the word in the sentences and as the setting's name in the ini file, so it
    // must stay spelled as the setting is.
    const char* name;
    std::uint32_t code;
    const std::string& key_name;
    // The value as it stands in the ini file; empty leads to the sentence that names just the
    // code.
    const std::string& written;
};

// A key code that names no key on this keyboard can never be pressed.
std::string dead_key_problem(const key_facts& key, const std::string& ini_path) {
    // First says what is wrong, with the written value if there is one, then how to write it
    // right. Written as "t", the test key gets the advice test=0x54.
    std::string text = std::string("The ") + key.name + " key can never work: ";
    if (!key.written.empty())
        text += std::string(key.name) + "=\"" + key.written + "\" in " + ini_path + " reads as 0x" +
                hex(key.code, 2) + ", which is no key on this keyboard. ";
    else
        text += "its code 0x" + hex(key.code, 2) + " is no key on this keyboard. ";
    // A key's code is a number; a letter or digit as written is the key's name.
    char written = key.written.size() == 1 ? key.written[0] : '\0';
    // Windows' key codes for letters are those of the capitals, so "t" (0x74) must become "T"
    // (0x54) before its number is shown.
    if (written >= 'a' && written <= 'z') written = static_cast<char>(written - 'a' + 'A');
    // Digits and capital letters have their character code as key code. The zero character used
    // for longer or empty values lies outside both ranges and so gets the general advice.
    if ((written >= 'A' && written <= 'Z') || (written >= '0' && written <= '9'))
        text += std::string("Key codes are numbers: for the key ") + written + " write " + key.name + "=0x" +
                hex(static_cast<unsigned char>(written), 2);
    else
        text += std::string("Set ") + key.name + "= in section [io3] of " + ini_path + " to a key's code";
    return text + " (" + std::string(players_guide) + ", \"Keys\").";
}

void add_key_notes(const snapshot& facts, advice& notes) {
    // The order here is the order in which the player reads the notes about the keys.
    const key_facts keys[] = {{"test", facts.keys.test, facts.keys.test_name, facts.keys.test_text},
                              {"service", facts.keys.service, facts.keys.service_name, facts.keys.service_text},
                              {"coin", facts.keys.coin, facts.keys.coin_name, facts.keys.coin_text}};
    for (const key_facts& key : keys) {
        // Windows uses the codes 1 to 6 for the mouse buttons and Ctrl+Break, while the digit keys
        // start at 0x30. A player who wrote 1 for the key "1" gets the advice 0x31. It is a hint
        // and no problem, as a mouse button may be what was wanted.
        if (key.code >= 1 && key.code <= 6)
            notes.hints.push_back(std::string("The ") + key.name + " key is the " + key.key_name + " (code 0x" +
                                  hex(key.code, 2) + "), which the game sees as well as a key. For the key " +
                                  std::to_string(key.code) + " of the main keyboard write " + key.name + "=0x" +
                                  hex(0x30 + key.code, 2) + " in " + facts.keys.ini_path + ".");
        // Code 0 is no key at all, and an empty name means that this keyboard has none for the
        // code; either one is a problem, not a hint.
        if (key.code == 0 || key.key_name.empty()) add_once(notes.problems, dead_key_problem(key, facts.keys.ini_path));
    }
}

// Needs the finished list of problems, so it runs after the functions that add them. Without a
// problem it stays silent and add_unchecked mentions the hidden records instead.
void add_hidden_records_problem(const snapshot& facts, std::vector<std::string>& problems) {
    if (!problems.empty() && facts.error_records_hidden)
        add_once(problems, "SLIDEBRIDGE_LOG=" + facts.log_filter +
                               " hides the library's error records, so their reasons are missing here. Start "
                               "slidebridge-check again with SLIDEBRIDGE_LOG unset (in the console: set "
                               "SLIDEBRIDGE_LOG=).");
}

// Without a device side reading the controller, the block still holds
// whatever the last run left in its backing file.
void add_stale_block_hint(const snapshot& facts, std::vector<std::string>& hints) {
    // A start that succeeded is required, since a DLL that is loaded but failed to open the
    // controller writes no fresh input.
    bool device_reading =
        facts.x86.status == side_status::running && facts.x86.init_result && *facts.x86.init_result == 0;
    // jvs_seen guards against judging values that were never reported; the hint needs at least one
    // beam or button that shows input.
    if (!device_reading && facts.inputs.jvs_seen && (facts.inputs.jvs.beams != 0 || facts.inputs.jvs.buttons != 0))
        hints.push_back("The air beams or buttons show input although nothing reads the controller: this is what an "
                        "earlier run left behind (kept in %TEMP%\\slidebridge). It stays until the controller is read "
                        "again and goes away as soon as this check or the game opens the controller.");
}

// What has not been seen working yet keeps the status from being ok.
void add_unchecked(const snapshot& facts, advice& notes) {
    // With a problem the status is FAILED whatever is unchecked, so the list stays empty.
    if (!notes.problems.empty()) return;
    // The start comes before the callbacks: while no start result is known, the missing callback
    // is not listed as a second item.
    if (facts.x86.status == side_status::not_started || !facts.x86.init_result)
        notes.unchecked.push_back("the 32-bit side (slider, lights) has not started");
    else if (facts.inputs.slider_callback_total == 0)
        notes.unchecked.push_back("no slider callback yet");
    // The same order for the 64-bit side: first its start, then its first poll.
    if (facts.x64.status == side_status::not_started || !facts.x64.init_result)
        notes.unchecked.push_back("the 64-bit side (air, buttons, coins) has not answered");
    else if (facts.inputs.jvs_poll_total == 0)
        notes.unchecked.push_back("the 64-bit side (air, buttons, coins) has not been asked for input yet");
    // A failure would not show: nothing proves that none happened.
    if (facts.error_records_hidden)
        notes.unchecked.push_back("failures, since SLIDEBRIDGE_LOG=" + facts.log_filter +
                                  " hides the library's error records (start again with SLIDEBRIDGE_LOG "
                                  "unset: set SLIDEBRIDGE_LOG=)");
}

// More than one controller is a hint and does not keep the status from being ok, as the check
// still works with the one it shows.
void add_controllers_hint(const snapshot& facts, std::vector<std::string>& hints) {
    if (facts.probe.controllers > 1)
        hints.push_back(std::to_string(facts.probe.controllers) + " controllers with USB ID " + controller_id_text() +
                        " are attached. The DLL opens the first one Windows lists, the one this check shows; unplug "
                        "the others to be sure which one the game uses.");
}

// Appended last, after the hints that explain something odd. They ask the player to try the
// inputs, which makes sense once nothing is broken.
void add_input_hints(const snapshot& facts, advice& notes) {
    if (!notes.problems.empty()) return;
    if (facts.x86.init_result && facts.inputs.cells_seen == 0 && facts.inputs.touch_order.empty())
        notes.hints.push_back("No touch seen yet: touch the slider and the cell lights up here.");
    // Asked for once the 64-bit side has given its start result, because before that no beam could
    // have been seen.
    if (facts.x64.init_result && facts.inputs.beams_seen == 0)
        notes.hints.push_back("No air beam seen yet: hold a hand in the air sensors.");
}

}  // namespace

// Hints do not count: an untouched slider or a second controller still leaves everything well.
bool all_well(const advice& notes) { return notes.problems.empty() && notes.unchecked.empty(); }

namespace {

// `calls`: the slider callbacks or JVS polls seen so far.
bool side_answered(const side_facts& side, std::uint64_t calls) {
    // A running side has answered when its start failed, since no calls need follow, or when the
    // start succeeded and at least one call has come in.
    if (side.status == side_status::running) return side.init_result && (*side.init_result != 0 || calls > 0);
    // A missing, failed or ended side is an answer too, and so is one that was held back on
    // purpose with a reason; otherwise whoever waits for both sides would wait in vain.
    return side.status != side_status::not_started || !side.held_back.empty();
}

}  // namespace

// Says that there is nothing more to wait for, not that the sides work: two failed sides have
// answered as well.
bool sides_answered(const snapshot& facts) {
    return side_answered(facts.x86, facts.inputs.slider_callback_total) &&
           side_answered(facts.x64, facts.inputs.jvs_poll_total);
}

// A problem outranks anything unchecked. Two unchecked items read as "not checked yet: first,
// second".
std::string status_line(const advice& notes) {
    if (!notes.problems.empty()) return "FAILED";
    if (notes.unchecked.empty()) return "ok";
    std::string text = "not checked yet: ";
    for (std::size_t index = 0; index < notes.unchecked.size(); ++index)
        text += (index == 0 ? "" : ", ") + notes.unchecked[index];
    return text;
}

// Each topic in the order the player reads it; the unchecked list and the
// next step look at the problems found before them.
advice advise(const snapshot& facts) {
    advice notes;
    add_probe_and_libusb_problems(facts, notes.problems);
    add_game_folder_notes(facts, notes);
    add_install_problems(facts, notes.problems);
    add_host_settings_notes(facts, notes);
    // Told before the two sides' problems, because those leave out their own sentence when the
    // shared memory is to blame.
    if (std::string text = shared_memory_problem(facts); !text.empty()) add_once(notes.problems, std::move(text));
    add_dll_variant_problems(facts, notes.problems);
    add_x86_problems(facts, notes.problems);
    add_x64_problems(facts, notes.problems);
    // Stands after the DLL and side checks, so that its general sentence appears just when they
    // found nothing.
    add_record_problems(facts, notes.problems);
    add_key_notes(facts, notes);
    // The key notes above can add problems too, so this follows them.
    add_hidden_records_problem(facts, notes.problems);
    add_stale_block_hint(facts, notes.hints);
    // Must come before next_step, which takes an empty unchecked list as a sign that all is well.
    add_unchecked(facts, notes);
    add_controllers_hint(facts, notes.hints);
    notes.next = next_step(facts, notes);
    // May follow next_step, since that does not read the hints.
    add_input_hints(facts, notes);
    return notes;
}

}  // namespace check
