// The tool's three layouts: the live view, the plain snapshot and the report.
#include "render.h"

#include <cstdio>

#include "advice.h"
#include "probe_outcomes.h"
#include "screen_fit.h"
#include "simulated_controller.h"
#include "setup_advice.h"
#include "words.h"

namespace check {
namespace {

// The slider rows start at this column; cell c takes columns
// slider_column + 2c and the one after it.
constexpr unsigned slider_column = 9;
// A plain snapshot's values start at this column.
constexpr unsigned plain_label_width = 14;

// Formats into a fixed 512-byte buffer, so a result of 512 bytes or more is cut to 511 characters.
// Arguments go straight to a C variadic call: a std::string has to be handed over as c_str(), and
// each type has to match its conversion. The longer paths and sentences in this code are therefore
// joined with + outside the call.
std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Pads a name with spaces to slider_column, so "air" becomes nine characters and its value starts
// in column 9. An empty name gives nine spaces, which puts a further line under the value above
// it. A name longer than nine characters would be cut, because resize also shortens.
std::string label(std::string_view name) {
    std::string text(name);
    text.resize(slider_column, ' ');
    return text;
}

// Block characters by pressure (UTF-8), or ASCII.
std::string_view shade(std::uint8_t pressure, bool unicode) {
    // The tests run upwards, so each needs just its upper bound: 0, 1 to 63, 64 to 127, 128 to
    // 191, then 192 to 255. Pressure 64 fails the "--" test and gives "++". A result has to fill
    // two columns, or later cells would slide out from under the numbers of cell_header.
    if (pressure == 0) return unicode ? "\xc2\xb7 " : ". ";
    if (pressure < 64) return unicode ? "\xe2\x96\x91\xe2\x96\x91" : "--";
    if (pressure < 128) return unicode ? "\xe2\x96\x92\xe2\x96\x92" : "++";
    if (pressure < 192) return unicode ? "\xe2\x96\x93\xe2\x96\x93" : "**";
    return unicode ? "\xe2\x96\x88\xe2\x96\x88" : "##";
}

// Numbers every fourth cell. A number is padded to eight columns, the width of four cells, so the
// text "4" starts in column 9 + 8 = 17, exactly where shade_row and digit_row draw cell 4.
std::string cell_header() {
    std::string text = label("cell");
    for (int cell = 0; cell < cell_count; cell += 4) {
        std::string number = std::to_string(cell);
        number.resize(8, ' ');
        text += number;
    }
    return text;
}

std::string shade_row(const snapshot& facts, bool unicode) {
    std::string text = label("slider");
    for (std::uint8_t pressure : facts.pressures) text += shade(pressure, unicode);
    return text;
}

// Each cell's pressure as one digit from 1 (lightest) to 9 (255, full),
// "." for 0.
std::string digit_row(const snapshot& facts) {
    std::string text = label("pressure");
    for (std::uint8_t pressure : facts.pressures) {
        // Adding 254 before the division by 255 rounds up, so the lightest touch still shows as a
        // digit: 1 gives 263 / 255 = 1, 28 gives 1, 29 gives 515 / 255 = 2 and 255 gives 2549 /
        // 255 = 9. The arithmetic is done in int, so the 8-bit pressure does not overflow.
        // Rounding down would show light touches as 0.
        text += pressure == 0 ? '.' : static_cast<char>('0' + (pressure * 9 + 254) / 255);
        text += ' ';
    }
    return text;
}

// Lists the cells with pressure in cell order, as in "3:128 4:200". The word "none" is also a
// signal: render_plain compares against it to decide whether the hint about the number pairs is
// added, so both places have to change together.
std::string touched_cells(const snapshot& facts) {
    std::string text;
    for (int cell = 0; cell < cell_count; ++cell) {
        if (facts.pressures[cell] == 0) continue;
        if (!text.empty()) text += ' ';
        text += format("%d:%u", cell, static_cast<unsigned>(facts.pressures[cell]));
    }
    return text.empty() ? "none" : text;
}

// Keeps the order of the stored list, unlike touched_cells, which goes by cell number. Cells 7, 3,
// 4 touched in that order read "7 3 4".
std::string touch_order(const snapshot& facts) {
    std::string text;
    for (int cell : facts.touch_order) {
        if (!text.empty()) text += ' ';
        text += std::to_string(cell);
    }
    return text.empty() ? "none yet" : text;
}

// What a touched cell's number pair is.
constexpr std::string_view touched_hint = "(cell:pressure, 1 to 255)";

// "0-5 9 12-14"
std::string cell_ranges(std::uint32_t cells) {
    std::string text;
    for (int cell = 0; cell < cell_count;) {
        // The shift binds tighter than &, so this tests bit `cell` of the mask. The loop header
        // has no step: a clear bit moves on by one here, and a set bit moves on past its whole run
        // below.
        if (!(cells >> cell & 1)) {
            ++cell;
            continue;
        }
        // Extends the run while the next bit is set. The bound is tested before the shift, so a
        // run that reaches the last cell stops there and the mask is not shifted by its full
        // width, which would be undefined. The mask 0x7207 gives "0-2 9 12-14".
        int last = cell;
        while (last + 1 < cell_count && (cells >> (last + 1) & 1)) ++last;
        if (!text.empty()) text += ' ';
        text += last == cell ? std::to_string(cell) : std::to_string(cell) + "-" + std::to_string(last);
        cell = last + 1;
    }
    return text.empty() ? "none" : text;
}

// "21 of 32: 0-20": the tally a player needs to try every cell.
std::string cells_seen(const snapshot& facts) {
    return format("%d of %d: ", __builtin_popcount(facts.cells_seen), cell_count) + cell_ranges(facts.cells_seen);
}

// Bit 0 is beam 1, so the printed number is the bit number plus one; a set bit means a broken
// beam. In ASCII, the value 5 begins "1 ##  2 --  3 ##". Both marks are two columns wide, so the
// row does not shift when a beam changes.
std::string beam_row(std::uint8_t beams, bool unicode) {
    std::string text;
    for (int beam = 0; beam < beam_count; ++beam) {
        if (beam != 0) text += "  ";
        text += std::to_string(beam + 1) + " ";
        bool broken = beams >> beam & 1;
        text += broken ? (unicode ? "\xe2\x96\x88\xe2\x96\x88" : "##") : (unicode ? "\xc2\xb7\xc2\xb7" : "--");
    }
    return text;
}

// Uses the same numbering as beam_row but names just the broken beams: 5 gives "1 3". render_plain
// passes it the beams gathered over the window, not the current ones.
std::string beam_list(std::uint8_t beams) {
    std::string text;
    for (int beam = 0; beam < beam_count; ++beam) {
        if (!(beams >> beam & 1)) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(beam + 1);
    }
    return text.empty() ? "none" : text;
}

// "1:05": one word, which a wrapped line keeps together.
std::string minutes_seconds(double seconds) {
    // A negative time becomes 0, because converting a negative double to unsigned is undefined; a
    // NaN also fails the comparison and gives 0. Fractions are dropped, so 65.9 shows as "1:05",
    // and minutes run on past an hour: 3700 gives "61:40".
    unsigned whole = seconds > 0 ? static_cast<unsigned>(seconds) : 0;
    return format("%u:%02u", whole / 60, whole % 60);
}

// "ON " carries a trailing space to match the three letters of "off", so the text after it in the
// live view stays put when a button changes.
std::string on_off(bool on) { return on ? "ON " : "off"; }

std::string rate(double per_second) { return format("%5.0f/s", per_second); }

// What the rates should be: the slider thread and the JVS helper each run
// about once a millisecond, less what the system's timer gives.
constexpr std::string_view normal_rates = "several hundred to 1000/s is normal";

// What one of the game's processes gets, in plain words: the DLL and how far
// it came.
std::string side_state(const side_facts& side) {
    const std::string& dll = side.dll_name.empty() ? std::string("its DLL") : side.dll_name;
    switch (side.status) {
    case side_status::not_started:
        // No DLL named yet: the live view waits for the controller first.
        return side.dll_name.empty() ? dll + " loads once the controller is usable" : dll + " not started yet";
    case side_status::missing:
        return side.helper_missing ? side.helper_name + " missing (" + dll + " not tried)" : dll + " missing";
    case side_status::load_failed: return dll + " could not be loaded";
    case side_status::ended: return dll + " ended";
    case side_status::running: break;
    }
    // Reached just for a running side. An empty init_result means the init export has not returned
    // yet, which differs from a returned 0: it has to be tested before the value is read, since
    // reading an empty optional is undefined.
    if (!side.init_result) return dll + " starting";
    return dll + (*side.init_result == 0 ? " started" : " could not start");
}

// The interface version and the init export's result, for the end of a
// line; empty until the DLL is loaded.
std::string side_codes(const side_facts& side, std::string_view init_name) {
    if (side.status != side_status::running) return {};
    std::string text = format("api %04X, ", side.api_version) + std::string(init_name);
    if (!side.init_result) return text + " ...";
    if (*side.init_result == 0) return text + " ok";
    // The cast shows a negative result as the 32-bit pattern Windows error codes are written in:
    // -2147467259 becomes 0x80004005.
    return text + format(" failed 0x%08X", static_cast<unsigned>(*side.init_result));
}

constexpr std::string_view x86_role = "process (slider, lights)";
constexpr std::string_view x64_role = "process (air, buttons, coins)";

// The player cannot be seen by the tool: after the lights were sent, ask
// what they did. `again` says how to run the test once more.
std::string led_question(std::string_view again) {
    return "Did a white light walk along the slider, then both side boards light up, one after the other? If not, "
           "plug the controller in again and " + std::string(again) +
           "; if the lights still stay dark, ask for help with the report.";
}

std::string key_text(std::uint32_t code, const std::string& name) {
    // A key counts as usable when its code is not zero and it has a name. The code 0xE8 without a
    // name reads "0xE8 (no key!)", and code 0 reads "0x00 (no key!)" whatever its name holds.
    return format("0x%02X ", code) + (code != 0 && !name.empty() ? name : "(no key!)");
}

std::string keys_text(const key_bindings& keys) {
    return "test " + key_text(keys.test, keys.test_name) + "  service " + key_text(keys.service, keys.service_name) +
           "  coin " + key_text(keys.coin, keys.coin_name);
}

// Which segatools.ini the keys came from, as the x64 DLL finds it.
std::string ini_text(const key_bindings& keys) {
    // A missing file is handled before a missing section, since a file that was not found has no
    // section either. Both cases name the path that was looked at and say that the default keys
    // apply.
    if (!keys.ini_found) return "none at " + keys.ini_path + ": the default keys are used";
    if (!keys.io3_found) return keys.ini_path + " has no [io3] section: the default keys are used";
    return keys.ini_path + ", section [io3]";
}

std::string libusb_text(const snapshot& facts) {
    // A loaded libusb takes precedence over the one the probe used. With none loaded, the probe's
    // path is shown and marked as probed, unless the probe found no libusb or recorded no path.
    if (facts.libusb_loaded.empty())
        return facts.probe.outcome == probe_facts::no_libusb || facts.probe.libusb_path.empty()
                   ? std::string("none loaded")
                   : facts.probe.libusb_path + "  (probed; no DLL loaded yet)";
    return facts.libusb_loaded +
           (facts.libusb_elsewhere ? "  (NOT beside the x86 DLL: the game will not have it)" : "  (beside the x86 DLL)");
}

std::string versions_text(const snapshot& facts) {
    auto version = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    return "check " + facts.tool_version + ", x86 DLL " + version(facts.x86.version) + ", x64 DLL " +
           version(facts.x64.version) + ", libusb " + version(facts.probe.libusb_version);
}

// For the live view's USB line: which DLLs are checked, where the
// controller's variant does not say it.
std::string checked_variant_text(const snapshot& facts) {
    // A forced variant is named first, even when one was detected, because it decides which DLLs
    // are checked. A detected variant, or a wait for the controller, adds nothing here.
    // variant_text tests the same conditions in the same order for the plain snapshot, so the two
    // layouts agree.
    if (facts.forced_variant != 0) return format("; the v%d DLLs are checked (--variant)", facts.variant);
    if (detected_variant(facts.probe) != 0 || facts.waiting) return {};
    return format("; the v%d DLLs are checked", facts.variant);
}

std::string variant_text(const snapshot& facts) {
    std::string text = format("variant %d", facts.variant);
    if (facts.forced_variant != 0) return text + " (--variant)";
    if (detected_variant(facts.probe) != 0) return text + " (detected)";
    if (facts.waiting) return "variant not detected yet";
    return format("variant not detected (the v%d DLLs are checked)", facts.variant);
}

std::string log_entry_text(const log_entry& entry) {
    std::string text = "[" + entry.side + "] " + entry.line;
    if (entry.repeats > 1) text += format("  (x%u)", entry.repeats);
    return text;
}

std::string log_summary(const snapshot& facts) {
    return format("%u records, %u errors  (SLIDEBRIDGE_LOG=%s)", facts.log.records, facts.log.errors,
                  facts.log_filter.c_str());
}

}  // namespace

std::vector<std::string> render_live(const snapshot& facts, unsigned width, unsigned height, bool unicode,
                                     unsigned spare) {
    // Too narrow a window gets this one sentence instead of the layout. Since `width` leaves out
    // the `spare` columns, both numbers add them back to give the window's own size; the sentence
    // itself is still cut to the usable width.
    if (width < live_min_width)
        return {cut_to_columns(
            format("Widen this window to %u columns (now %u).", live_min_width + spare, width + spare), width)};
    // Lines are collected in display order without regard to the height. Each carries a rank and a
    // continuation indent, and fit_lines at the end uses them with the window's size, so nothing
    // above has to count rows.
    std::vector<screen_line> lines;
    // Lines with a label continue under their value.
    auto add = [&](line_rank rank, std::string text, unsigned indent = slider_column) {
        lines.push_back({std::move(text), rank, indent});
    };
    // A further line of the item before it, which goes when that one goes.
    auto add_more = [&](line_rank rank, std::string text) {
        lines.push_back({std::move(text), rank, slider_column, true});
    };
    auto blank = [&] { add(line_rank::spacing, ""); };
    using enum line_rank;

    // The variant and a simulated controller are on the USB line: the title
    // fits an 80-column window.
    add(action,
        "slidebridge-check " + facts.tool_version + "  " + minutes_seconds(facts.elapsed_s) +
            // l only when there are lights to drive; r in every state.
            (led_test_possible(facts) ? "   q quits, l LED test, r report" : "   q quits, r report"),
        2);
    if (!facts.game_folder.empty()) add(setup, label("game") + facts.game_folder);
    add(setup, label("USB") + probe_summary(facts.probe) + simulated_title_note(facts) + checked_variant_text(facts));
    add(detail, label("versions") + versions_text(facts));
    add(detail, label("libusb") + libusb_text(facts));
    add(setup, label("32-bit") + std::string(x86_role) + ": " + side_state(facts.x86));
    add(setup, label("64-bit") + std::string(x64_role) + ": " + side_state(facts.x64));
    // While it waits for the controller no DLL runs: no inputs to show.
    if (!facts.waiting) {
        blank();
        // The header opens the slider item, and the shade, digit and hint lines hang on it through
        // add_more. Their order matters: add_more attaches to the item before it, so a new item
        // put between them would take over the lines that follow.
        add(inputs, cell_header());
        add_more(inputs, shade_row(facts, unicode));
        add_more(detail, digit_row(facts));
        add(inputs, label("touched") + touched_cells(facts));
        add_more(inputs, label("") + "cells seen " + cells_seen(facts));
        add_more(note, label("") + std::string(touched_hint) + "; the pressure row shows it from 1 to 9");
        add(detail, label("order") + touch_order(facts));
        blank();
        add(inputs, label("air") + beam_row(facts.jvs.beams, unicode));
        // Bit 0 of the buttons is test and bit 1 is service. The part about --demo-coins appears
        // once the tool has sent a press itself, so that those coins are not taken for the
        // player's.
        add(inputs, label("buttons") + "test " + on_off(facts.jvs.buttons & 1) + "   service " +
                        on_off(facts.jvs.buttons & 2) + format("   coins %u", facts.jvs.coins) +
                        (facts.demo_coins ? "   (" + count_of(facts.demo_coins, "press", "presses") +
                                                " sent by --demo-coins)"
                                          : ""));
    }
    add(setup, label("keys") + keys_text(facts.keys));
    add(detail, label("ini") + ini_text(facts.keys));
    if (!facts.waiting) {
        blank();
        add(detail, label("rates") + "slider callbacks " + rate(facts.rates[slider_callbacks]) + "   changes " +
                        rate(facts.rates[slider_changes]));
        add_more(detail, label("") + "JVS polls        " + rate(facts.rates[jvs_polls]) + "   changes " +
                             rate(facts.rates[jvs_changes]));
        add_more(note, label("") + "(callbacks and polls: " + std::string(normal_rates) +
                           "; a change is a callback or poll unlike the one before it, none while nothing moves)");
    }
    if (!facts.led_test.empty()) add(action, label("LEDs") + facts.led_test);
    // The question goes with the result it asks about.
    if (facts.led_test_sent)
        lines.push_back({label("") + led_question("press l to run the test again"), action, slider_column,
                         !facts.led_test.empty()});
    if (!facts.report_note.empty()) add(action, label("report") + facts.report_note);
    for (const std::string& line : facts.installed) add(action, label("install") + line);
    blank();

    add(detail, label("log") + log_summary(facts));
    for (const log_entry& entry : facts.log.recent) add(log_record, "  " + log_entry_text(entry), 4);

    advice notes = advise(facts);
    // Remembers where the verdict begins, because the line that will carry the "status" label is
    // not known yet: it is the first problem, or the status line when there is none. One of the
    // two is added in either case, so this index is valid when the label is put in.
    std::size_t verdict_start = lines.size();
    // "! " marks a problem; its sentence continues under its first word.
    for (const std::string& problem : notes.problems) add(verdict, label("") + "! " + problem, slider_column + 2);
    if (notes.problems.empty()) add(verdict, label("") + status_line(notes));
    for (const std::string& hint : notes.hints) add(action, label("") + hint);
    // Overwrites the nine blanks of label("") with the nine characters of "status   ", so the rest
    // of the line keeps its column. This has to come before fit_lines, whose result no longer
    // matches these indexes.
    lines[verdict_start].text.replace(0, slider_column, label("status"));
    if (!notes.next.empty()) add(verdict, label("next") + notes.next);

    return fit_lines(lines, width, height);
}

std::string render_plain(const snapshot& facts, int index, int total) {
    auto row = [](std::string_view name, const std::string& value) {
        std::string text(name);
        text.resize(plain_label_width, ' ');
        return text + value + "\n";
    };
    // The joined variant text is a temporary, and its c_str() is good just until the end of this
    // statement, which is long enough for format to copy it.
    std::string text = format("== slidebridge-check %s snapshot %d of %d: %s, watched %.1f s\n",
                              facts.tool_version.c_str(), index, total,
                              (variant_text(facts) + simulated_title_note(facts)).c_str(), facts.window_s);
    if (!facts.game_folder.empty()) text += row("game folder", facts.game_folder);
    for (const std::string& line : facts.installed) text += row("install", line);
    text += row("versions", versions_text(facts));
    text += row("controller", probe_summary(facts.probe));
    text += row("libusb", libusb_text(facts));
    auto side_row = [&](std::string_view name, std::string_view role, const side_facts& side,
                        std::string_view init_name) {
        // The codes are empty unless the side is running, and then the parentheses are left out as
        // well. The first six characters of the row's name, "32-bit" or "64-bit", are used again
        // in the sentence, so a renamed row has to keep that form.
        std::string codes = side_codes(side, init_name);
        // A refused --install ends before any DLL is loaded.
        std::string state = facts.install_refused ? "no DLL loaded, as nothing was installed" : side_state(side);
        return row(name, "the game's " + std::string(name.substr(0, 6)) + " " + std::string(role) + ": " + state +
                             (side.folder.empty() ? "" : ", in " + side.folder) +
                             (codes.empty() ? "" : "  (" + codes + ")"));
    };
    text += side_row("32-bit side", x86_role, facts.x86, "slider_init");
    text += side_row("64-bit side", x64_role, facts.x64, "jvs_init");
    text += row("keys", keys_text(facts.keys));
    text += row("ini", ini_text(facts.keys));
    // shade_row brings its own nine-column label, which is cut off here because row puts a
    // 14-column one in front. The plain layout asks for the ASCII marks.
    text += row("slider", shade_row(facts, false).substr(slider_column));
    std::string touched = touched_cells(facts);
    text += row("touched", touched == "none" ? touched : touched + "  " + std::string(touched_hint));
    text += row("touch order", touch_order(facts));
    text += row("cells seen", cells_seen(facts));
    text += row("air", beam_row(facts.jvs.beams, false));
    text += row("air seen", beam_list(facts.beams_seen));
    // What the snapshot's window is, in words: the time it watched.
    std::string watched = format("during the %.1f s watched", facts.window_s);
    // Joins the state at the end of the window with what was seen during it: a button pressed and
    // let go reads "off (pressed during the 5.0 s watched)". `bit` is a mask, 1 for test and 2 for
    // service, not a bit number.
    auto button = [&](unsigned bit) {
        return std::string(facts.jvs.buttons & bit ? "on" : "off") +
               (facts.buttons_seen & bit ? " (pressed " + watched + ")" : "");
    };
    text += row("test", button(1));
    text += row("service", button(2));
    // The cast back to 16 bits keeps the difference right when the counter wraps: from 65535 to 2
    // the subtraction gives -65533, which becomes 3 added coins.
    unsigned added = static_cast<std::uint16_t>(facts.jvs.coins - facts.coins_at_window_start);
    text += row("coins", format("%u (%u added ", facts.jvs.coins, added) + watched +
                             (facts.demo_coins ? "; --demo-coins pressed the coin key " +
                                                     count_of(facts.demo_coins, "time", "times") + ")"
                                               : ")"));
    text += row("rates", format("slider callbacks %.0f/s, slider changes %.0f/s, JVS polls %.0f/s, JVS changes %.0f/s",
                                facts.rates[slider_callbacks], facts.rates[slider_changes], facts.rates[jvs_polls],
                                facts.rates[jvs_changes]) +
                             " (callbacks and polls: " + std::string(normal_rates) + ")");
    if (!facts.led_test.empty()) text += row("LEDs", facts.led_test);
    if (facts.led_test_sent)
        text += row("LED question", led_question("run slidebridge-check --once --led-test again"));
    text += row("log", log_summary(facts));
    for (const log_entry& entry : facts.log.recent) text += "  " + log_entry_text(entry) + "\n";
    advice notes = advise(facts);
    for (const std::string& problem : notes.problems) text += row("problem", problem);
    for (const std::string& hint : notes.hints) text += row("hint", hint);
    if (facts.interrupted) {
        text += row("interrupted", format("Ctrl+C or a closed window ended this snapshot after %.1f s, so the check "
                                          "did not reach a verdict",
                                          facts.window_s));
        // An interrupted check without problems must not claim a verdict, so it says "interrupted"
        // instead of the usual status. Problems already found still stand and keep their status
        // line.
        text += row("status", notes.problems.empty() ? "interrupted" : status_line(notes));
    } else {
        text += row("status", status_line(notes));
    }
    // An interrupted check that found nothing wrong has no step to name.
    if (!notes.next.empty() && !(facts.interrupted && notes.problems.empty())) text += row("next", notes.next);
    return text;
}

std::string wrap_plain(std::string_view text, unsigned width) {
    // Width 0 means no wrapping and returns the text untouched, down to a missing final line end.
    // With a width, each output row gets a line end.
    if (width == 0) return std::string(text);
    std::string wrapped;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a line end, and find then returns npos. Adding 1 to npos would
        // wrap to 0, remove nothing and loop forever, so that case takes the whole rest instead.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A row continues under its value, a record under its text, the
        // heading after its "== ".
        unsigned indent = line.starts_with("  [") ? 4 : line.starts_with("== ") ? 3 : plain_label_width;
        for (const std::string& row : wrap_line(line, width, indent)) wrapped += row + "\n";
    }
    return wrapped;
}

// Recognises a report by the constant render_report writes first. Putting other text in front of
// it there would make this answer false for new reports.
bool is_report_start(std::string_view text) { return text.starts_with(report_first_words); }

std::string render_report(const snapshot& facts, const report_context& context) {
    std::string text = std::string(report_first_words) + context.written_at + "\n";
    text += "Attach this file to a help request.\n\n";
    text += "tool          slidebridge-check " + facts.tool_version + "\n";
    text += "windows       " + context.windows_version + "\n";
    text += "tool folder   " + context.tool_folder + "\n";
    text += "work folder   " + context.working_folder + "\n";
    text += "command line  " + context.command_line + "\n";
    text += "ini file      " + ini_text(facts.keys) + "\n";
    text += "game folder   " + (facts.game_folder.empty()
                                    ? std::string("none named (no --game or --install): the DLLs' folders below")
                                    : facts.game_folder) +
            "\n";
    text += "x86 DLL from  " + facts.x86.folder + "\n";
    text += "x64 DLL from  " + facts.x64.folder + "\n";
    text += "user name     Paths in this file show your Windows user name where they lie in your user folder "
            "(C:\\Users\\NAME\\...); blank it out before you post the file in public.\n";
    text += "SLIDEBRIDGE_LOG " + (facts.log_filter_set ? "=" + facts.log_filter : std::string("unset (the tool used info)")) +
            "\n\nfiles\n";
    for (const file_facts& file : facts.files) text += "  " + file.path + "  " + file.version + "\n";

    const probe_facts& probe = facts.probe;
    text += "\nprobe\n";
    text += "  libusb        " + (probe.libusb_path.empty() ? std::string("-") : probe.libusb_path) +
            (probe.libusb_version.empty() ? "" : "  version " + probe.libusb_version) + "\n";
    if (!probe.load_error.empty()) text += "  load error    " + probe.load_error + "\n";
    text += "  result        " + probe_summary(probe) + "\n";
    text += format("  devices       %d listed, %d with ID ", probe.devices, probe.controllers) + controller_id_text() + "\n";
    text += format("  reports       %d read in %.2f s, first %d bytes\n", probe.reports, probe.waited_s,
                   probe.report_length);

    // Embeds the plain snapshot as number 1 of 1, so the report gives the same problems, status
    // and next step as the console. It is added with bare \n, like the rest of the text, and gets
    // its Windows line ends in the loop at the end.
    text += "\nlast snapshot\n" + render_plain(facts, 1, 1);
    text += format("\nlog (%zu kept of %u lines)\n", facts.log.all.size(), facts.log.lines);
    for (const log_entry& entry : facts.log.all) text += "  [" + entry.side + "] " + entry.line + "\n";

    // Notepad and mail programs want Windows line ends.
    std::string windows;
    // Converts once, after everything has been joined. Writing \r\n in a part above would give
    // that line a second \r here.
    for (char c : text) {
        if (c == '\n') windows += '\r';
        windows += c;
    }
    return windows;
}

}  // namespace check
