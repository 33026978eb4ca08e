// The live view's layout: one screen of ranked lines, fitted to the window.
#include "render.h"

#include "advice.h"
#include "install_offer.h"
#include "jvs_protocol.h"
#include "probe_outcomes.h"
#include "render_rows.h"
#include "screen_fit.h"
#include "setup_advice.h"
#include "simulated_controller.h"
#include "text_width.h"
#include "words.h"

namespace check {
namespace {

using enum line_rank;
using screen = std::vector<screen_line>;

// Lines with a label continue under their value.
void add(screen& lines, line_rank rank, std::string text, unsigned indent = slider_column) {
    lines.push_back({std::move(text), rank, indent});
}

// A further line of the item before it, which goes when that one goes.
void add_more(screen& lines, line_rank rank, std::string text) {
    lines.push_back({std::move(text), rank, slider_column, true});
}

void blank(screen& lines) { add(lines, spacing, ""); }

std::string cell_header() {
    std::string text = label("cell");
    for (int cell = 0; cell < cell_count; cell += 4) {
        std::string number = std::to_string(cell);
        number.resize(8, ' ');
        text += number;
    }
    return text;
}

// Each cell's pressure as one digit from 1 (lightest) to 9 (255, full),
// "." for 0.
std::string digit_row(const snapshot& facts) {
    std::string text = label("pressure");
    for (std::uint8_t pressure : facts.inputs.pressures) {
        text += pressure == 0 ? '.' : static_cast<char>('0' + (pressure * 9 + 254) / 255);
        text += ' ';
    }
    return text;
}

// "1:05": one word, which a wrapped line keeps together.
std::string minutes_seconds(double seconds) {
    unsigned whole = seconds > 0 ? static_cast<unsigned>(seconds) : 0;
    return format("%u:%02u", whole / 60, whole % 60);
}

std::string on_off(bool on) { return on ? "ON " : "off"; }

std::string rate(double per_second) { return format("%5.0f/s", per_second); }

// For the USB line: which DLLs are checked, where the controller's variant
// does not say it.
std::string checked_variant_text(const snapshot& facts) {
    if (facts.forced_variant != 0) return format("; the v%d DLLs are checked (--variant)", facts.variant);
    if (detected_variant(facts.probe) != 0 || facts.waiting) return {};
    return format("; the v%d DLLs are checked", facts.variant);
}

// The title: the version, the time and the keys. It fits an 80-column
// window; a long version text (a build with uncommitted changes) takes the
// gaps in first. l only when there are lights to drive, i when there is
// nothing to drive; r in every state.
std::string title(const snapshot& facts, unsigned width) {
    const char* keys = led_test_possible(facts) ? "q quits, l LED test, r report"
                       : install_offered(facts) ? "q quits, i install, r report"
                                                : "q quits, r report";
    std::string roomy =
        "slidebridge-check " + facts.tool_version + "  " + minutes_seconds(facts.elapsed_s) + "   " + keys;
    if (text_columns(roomy) <= width) return roomy;
    return "slidebridge-check " + facts.tool_version + " " + minutes_seconds(facts.elapsed_s) + " " + keys;
}

// The title, the controller, the files and the game's two processes.
void add_setup(screen& lines, const snapshot& facts, unsigned width) {
    // The variant and a simulated controller are on the USB line. The title
    // stays with the verdict: its keys are the ones the verdict points to
    // (r for the whole report).
    add(lines, verdict, title(facts, width), 2);
    if (!facts.folder.game.empty()) add(lines, setup, label("game") + facts.folder.game);
    add(lines, setup,
        label("USB") + probe_summary(facts.probe) + simulated_title_note(facts) + checked_variant_text(facts));
    add(lines, detail, label("versions") + versions_text(facts));
    add(lines, detail, label("libusb") + libusb_text(facts));
    add(lines, setup, label("32-bit") + std::string(x86_role) + ": " + side_state(facts.x86));
    add(lines, setup, label("64-bit") + std::string(x64_role) + ": " + side_state(facts.x64));
}

// The slider, the air beams and the buttons.
void add_inputs(screen& lines, const snapshot& facts, bool unicode) {
    blank(lines);
    add(lines, inputs, cell_header());
    add_more(lines, inputs, shade_row(facts, unicode));
    add_more(lines, detail, digit_row(facts));
    add(lines, inputs, label("touched") + touched_cells(facts));
    add_more(lines, inputs, label("") + "cells seen " + cells_seen(facts));
    add_more(lines, note, label("") + std::string(touched_hint) + "; the pressure row shows it from 1 to 9");
    add(lines, detail, label("order") + touch_order(facts));
    blank(lines);
    add(lines, inputs, label("air") + beam_row(facts.inputs.jvs.beams, unicode));
    add(lines, inputs,
        label("buttons") + "test " + on_off(facts.inputs.jvs.buttons & 1) + "   service " + on_off(facts.inputs.jvs.buttons & 2) +
            format("   coins %u", facts.inputs.jvs.coins) +
            (facts.demo_coins ? "   (" + count_of(facts.demo_coins, "press", "presses") + " sent by --demo-coins)"
                              : ""));
}

void add_rates(screen& lines, const snapshot& facts) {
    blank(lines);
    add(lines, detail,
        label("rates") + "slider callbacks " + rate(facts.inputs.rates[slider_callbacks]) + "   changes " +
            rate(facts.inputs.rates[slider_changes]));
    add_more(lines, detail,
             label("") + "air and buttons  " + rate(facts.inputs.rates[jvs_polls]) + "   changes " +
                 rate(facts.inputs.rates[jvs_changes]));
    add_more(lines, note,
             label("") + "(" + std::string(normal_rates) + "; air and buttons are read " +
                 std::to_string(jvs_reads_per_second) +
                 "/s; a change is a reading unlike the one before it, none while nothing moves)");
}

// What the player's keys did: the LED test, the report, --install.
void add_key_results(screen& lines, const snapshot& facts) {
    if (!facts.led_test.empty()) add(lines, action, label("LEDs") + facts.led_test);
    // The question goes with the result it asks about.
    if (facts.led_test_sent)
        lines.push_back({label("") + led_question("press l to run the test again"), action, slider_column,
                         !facts.led_test.empty()});
    if (!facts.report_note.empty()) add(lines, action, label("report") + facts.report_note);
    // What --install did: a failure says it again among the problems.
    for (const std::string& line : facts.install.lines) add(lines, setup, label("install") + line);
    if (facts.live && facts.folder.holds_slidebridge && !facts.go_back_chosen)
        add(lines, facts.go_back_asked ? action : note,
            label("go back") + (facts.go_back_asked
                                    ? "press u again to end the check and remove slidebridge's files from " +
                                          facts.folder.game + ", putting back what --install replaced; any other "
                                          "key keeps them"
                                    : "u removes slidebridge's files from this folder (it asks first)"));
}

std::size_t rows_of(const std::string& text, unsigned width, unsigned indent) {
    return wrap_line(text, width, indent).size();
}

// The problems that did not fit, counted: the report has them all.
std::string more_problems(std::size_t count) {
    return label("") + "and " + std::to_string(count) + " more: r writes " + (count == 1 ? "it" : "them all") +
           " to the report.";
}

// How many problems fit beside the title, `next` and the count of the
// rest, in a window of `width` x `height`; the first always shows, as the
// status row.
std::size_t problems_that_fit(const advice& notes, unsigned width, unsigned height) {
    std::size_t room = height > 1 ? height - 1 : height;
    std::size_t used = notes.next.empty() ? 0 : rows_of(label("next") + notes.next, width, slider_column);
    std::size_t total = notes.problems.size();
    for (std::size_t shown = 0; shown < total; ++shown) {
        std::size_t need = rows_of(label("") + "! " + notes.problems[shown], width, slider_column + 2);
        std::size_t more = shown + 1 == total ? 0 : rows_of(more_problems(total - shown - 1), width, slider_column);
        if (shown > 0 && used + need + more > room) return shown;
        used += need;
    }
    return total;
}

// A first problem taller than the window less the title, `next` and the
// count of the rest: its rows that fit, the last one ending in "...". The
// report has it whole.
void cut_first_problem(screen& lines, std::size_t at, const advice& notes, unsigned width, unsigned height) {
    std::size_t room = height > 1 ? height - 1 : height;
    std::size_t others = notes.next.empty() ? 0 : rows_of(label("next") + notes.next, width, slider_column);
    if (notes.problems.size() > 1) others += rows_of(more_problems(notes.problems.size() - 1), width, slider_column);
    std::vector<std::string> rows = wrap_line(lines[at].text, width, slider_column + 2);
    std::size_t keep = room > others + 1 ? room - others : 1;
    if (rows.size() <= keep) return;
    rows.resize(keep);
    rows.back() = cut_to_columns(rows.back(), width > 4 ? width - 4 : 0) + " ...";
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t index = 0; index < rows.size(); ++index)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at + index),
                     screen_line{rows[index], verdict, 0, index > 0});
}

// The status, the problems and hints, and the next step: the status row
// and `next` stay on screen, the problems that would push them off are
// counted instead.
void add_verdict(screen& lines, const advice& notes, unsigned width, unsigned height) {
    std::size_t verdict_start = lines.size();
    std::size_t shown = problems_that_fit(notes, width, height);
    // "! " marks a problem; its sentence continues under its first word.
    for (std::size_t index = 0; index < shown; ++index)
        add(lines, verdict, label("") + "! " + notes.problems[index], slider_column + 2);
    if (shown > 0) cut_first_problem(lines, verdict_start, notes, width, height);
    if (shown < notes.problems.size()) add(lines, verdict, more_problems(notes.problems.size() - shown));
    if (notes.problems.empty()) add(lines, verdict, label("") + status_line(notes));
    for (const std::string& hint : notes.hints) add(lines, action, label("") + hint);
    lines[verdict_start].text.replace(0, slider_column, label("status"));
    if (!notes.next.empty()) add(lines, verdict, label("next") + notes.next);
}

}  // namespace

std::vector<std::string> render_live(const snapshot& facts, const advice& notes, unsigned width, unsigned height,
                                     bool unicode, unsigned spare) {
    if (width < live_min_width)
        return {cut_to_columns(
            format("Widen this window to %u columns (now %u).", live_min_width + spare, width + spare), width)};
    screen lines;
    add_setup(lines, facts, width);
    // While it waits for the controller no DLL runs: no inputs to show.
    if (!facts.waiting) add_inputs(lines, facts, unicode);
    add(lines, setup, label("keys") + keys_text(facts.keys));
    add(lines, detail, label("ini") + ini_text(facts.keys));
    if (!facts.waiting) add_rates(lines, facts);
    add_key_results(lines, facts);
    blank(lines);
    add(lines, detail, label("log") + log_summary(facts));
    for (const log_entry& entry : facts.log.recent) add(lines, log_record, "  " + log_entry_text(entry), 4);
    add_verdict(lines, notes, width, height);
    return fit_lines(lines, width, height);
}

}  // namespace check
