// The plain snapshot's layout: labelled rows for scripts, tests and logs,
// wrapped for a console.
#include "render.h"

#include "advice.h"
#include "jvs_protocol.h"
#include "probe_outcomes.h"
#include "render_rows.h"
#include "screen_fit.h"
#include "simulated_controller.h"
#include "words.h"

namespace check {
namespace {

// A plain snapshot's values start at this column.
constexpr unsigned plain_label_width = 14;

// Pads the name with spaces to 14 columns, so "air" is followed by 11 of them and every value
// starts at the same column. resize also cuts: a name longer than 14 characters loses its end, and
// one of exactly 14 touches its value. The row is one line however long the value is; wrap_plain
// breaks it later.
std::string row(std::string_view name, const std::string& value) {
    std::string text(name);
    text.resize(plain_label_width, ' ');
    return text + value + "\n";
}

// Bit 0 is beam 1, so the mask 0x05 gives "1 3" and 0 gives "none". Bits from beam_count up are
// ignored.
std::string beam_list(std::uint8_t beams) {
    std::string text;
    for (int beam = 0; beam < beam_count; ++beam) {
        if (!(beams >> beam & 1)) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(beam + 1);
    }
    return text.empty() ? "none" : text;
}

// The interface version and the init export's result, for the end of a
// line; empty until the DLL is loaded.
std::string side_codes(const side_facts& side, std::string_view init_name) {
    // Any status but running gives no codes, and side_row then leaves out the parentheses as well.
    if (side.status != side_status::running) return {};
    std::string text = format("api %04X, ", side.api_version) + std::string(init_name);
    // An unset result means that init has not reported yet, which is not the same as the 0 of
    // success. Test it before reading the value below.
    if (!side.init_result) return text + " ...";
    if (*side.init_result == 0) return text + " ok";
    // The cast shows a negative result as its 32-bit pattern: -1 is printed as 0xFFFFFFFF.
    return text + format(" failed 0x%08X", static_cast<unsigned>(*side.init_result));
}

// The order of the tests ranks the sources: a variant forced with --variant is named even when the
// probe detected one, and a detected one counts even while the tool waits. The last text names
// facts.variant only as the DLLs being checked, not as what is plugged in.
std::string variant_text(const snapshot& facts) {
    std::string text = format("variant %d", facts.variant);
    if (facts.forced_variant != 0) return text + " (--variant)";
    if (detected_variant(facts.probe) != 0) return text + " (detected)";
    if (facts.waiting) return "variant not detected yet";
    return format("variant not detected (the v%d DLLs are checked)", facts.variant);
}

// The first six characters of the name go into the sentence, so "32-bit side" gives "the game's
// 32-bit ...". A new name must keep its word size in those six characters.
std::string side_row(const snapshot& facts, std::string_view name, std::string_view role, const side_facts& side,
                     std::string_view init_name) {
    std::string codes = side_codes(side, init_name);
    // A refused --install ends before any DLL is loaded.
    std::string state = facts.install.refused ? "no DLL loaded, as nothing was installed" : side_state(side);
    return row(name, "the game's " + std::string(name.substr(0, 6)) + " " + std::string(role) + ": " + state +
                         (side.folder.empty() ? "" : ", in " + side.folder) +
                         (codes.empty() ? "" : "  (" + codes + ")"));
}

// The heading, the folders, the files and the game's two processes.
std::string setup_rows(const snapshot& facts, int index, int total) {
    // The temporary string behind the last c_str() lives until the whole statement ends, so the
    // pointer is valid during the call. Moving it to a line of its own would need a named string.
    std::string text = format("== slidebridge-check %s snapshot %d of %d: %s, watched %.1f s\n",
                              facts.tool_version.c_str(), index, total,
                              (variant_text(facts) + simulated_title_note(facts)).c_str(), facts.window_s);
    if (!facts.folder.game.empty()) text += row("game folder", facts.folder.game);
    for (const std::string& line : facts.install.lines) text += row("install", line);
    text += row("versions", versions_text(facts));
    text += row("controller", probe_summary(facts.probe));
    text += row("libusb", libusb_text(facts));
    text += side_row(facts, "32-bit side", x86_role, facts.x86, "slider_init");
    text += side_row(facts, "64-bit side", x64_role, facts.x64, "jvs_init");
    text += row("keys", keys_text(facts.keys));
    text += row("ini", ini_text(facts.keys));
    return text;
}

// The slider, the air beams, the buttons and coins, and the rates.
std::string input_rows(const snapshot& facts) {
    // shade_row starts with the live view's label, slider_column wide; it is cut off here because
    // row puts its own in front. The ASCII form is asked for, so bytes and columns agree at the
    // cut.
    std::string text = row("slider", shade_row(facts, false).substr(slider_column));
    std::string touched = touched_cells(facts);
    // The hint explains touched cells, so it is left out when there are none. The test compares
    // with the exact word "none" from touched_cells: a change of that word there must be made here
    // too.
    text += row("touched", touched == "none" ? touched : touched + "  " + std::string(touched_hint));
    text += row("touch order", touch_order(facts));
    text += row("cells seen", cells_seen(facts));
    text += row("air", beam_row(facts.inputs.jvs.beams, false));
    text += row("air seen", beam_list(facts.inputs.beams_seen));
    // What the snapshot's window is, in words: the time it watched.
    std::string watched = format("during the %.1f s watched", facts.window_s);
    // Joins the state now with what was seen during the window. A button pressed and released
    // again reads "off (pressed during the 5.0 s watched)".
    auto button = [&](unsigned bit) {
        return std::string(facts.inputs.jvs.buttons & bit ? "on" : "off") +
               (facts.inputs.buttons_seen & bit ? " (pressed " + watched + ")" : "");
    };
    text += row("test", button(1));
    text += row("service", button(2));
    // The cast takes the difference modulo 65536, so a counter that wrapped still counts right:
    // from 65535 at the start to 2 now gives 3 added.
    unsigned added = static_cast<std::uint16_t>(facts.inputs.jvs.coins - facts.inputs.coins_at_window_start);
    // The parenthesis opened in the format is closed by whichever branch ends the row, so both
    // branches need their ")".
    text += row("coins", format("%u (%u added ", facts.inputs.jvs.coins, added) + watched +
                             (facts.demo_coins ? "; --demo-coins pressed the coin key " +
                                                     count_of(facts.demo_coins, "time", "times") + ")"
                                               : ")"));
    text += row("rates", format("slider callbacks %.0f/s, slider changes %.0f/s, air and button reads %.0f/s, their "
                                "changes %.0f/s",
                                facts.inputs.rates[slider_callbacks], facts.inputs.rates[slider_changes], facts.inputs.rates[jvs_polls],
                                facts.inputs.rates[jvs_changes]) +
                             " (" + std::string(normal_rates) + "; the air and button reads are the game's JVS polls, " +
                             std::to_string(jvs_reads_per_second) + "/s here)");
    return text;
}

// The LED test, the log, the problems and hints, the status and the next step.
std::string verdict_rows(const snapshot& facts, const advice& notes) {
    std::string text;
    if (!facts.led_test.empty()) text += row("LEDs", facts.led_test);
    if (facts.led_test_sent)
        text += row("LED question", led_question("run slidebridge-check --once --led-test again"));
    text += row("log", log_summary(facts));
    // The two spaces are part of how wrap_plain knows a record: it looks for "  [" at the start of
    // a line.
    for (const log_entry& entry : facts.log.recent) text += "  " + log_entry_text(entry) + "\n";
    for (const std::string& problem : notes.problems) text += row("problem", problem);
    for (const std::string& hint : notes.hints) text += row("hint", hint);
    if (facts.interrupted) {
        text += row("interrupted", format("Ctrl+C or a closed window ended this snapshot after %.1f s, so the check "
                                          "did not reach a verdict",
                                          facts.window_s));
        // An empty problem list proves nothing after an early end, so the status is then only
        // "interrupted". Problems found before the end still count and give the usual status line.
        text += row("status", notes.problems.empty() ? "interrupted" : status_line(notes));
    } else {
        text += row("status", status_line(notes));
    }
    // An interrupted check that found nothing wrong has no step to name.
    if (!notes.next.empty() && !(facts.interrupted && notes.problems.empty())) text += row("next", notes.next);
    return text;
}

}  // namespace

// Each part ends in "\n", so they join without a separator. The verdict comes last, which leaves
// the status and the next step at the end of the output.
std::string render_plain(const snapshot& facts, const advice& notes, int index, int total) {
    return setup_rows(facts, index, total) + input_rows(facts) + verdict_rows(facts, notes);
}

std::string wrap_plain(std::string_view text, unsigned width) {
    if (width == 0) return std::string(text);
    std::string wrapped;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without the npos case, a last line lacking "\n" would never be removed: npos + 1 wraps
        // to 0 and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A row continues under its value, a record under its text, the
        // heading after its "== ".
        unsigned indent = line.starts_with("  [") ? 4 : line.starts_with("== ") ? 3 : plain_label_width;
        // Each wrapped row gets its own "\n", so a text that did not end in one does afterwards.
        // Inside the loop, row is the string and hides the function of that name.
        for (const std::string& row : wrap_line(line, width, indent)) wrapped += row + "\n";
    }
    return wrapped;
}

}  // namespace check
