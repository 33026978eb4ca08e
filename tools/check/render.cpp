#include "render.h"

#include <cstdio>

#include "advice.h"

namespace check {
namespace {

// The slider rows start at this column; cell c takes columns
// slider_column + 2c and the one after it.
constexpr unsigned slider_column = 9;

std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string label(std::string_view name) {
    std::string text(name);
    text.resize(slider_column, ' ');
    return text;
}

// Block characters by pressure (UTF-8), or ASCII.
std::string_view shade(std::uint8_t pressure, bool unicode) {
    if (pressure == 0) return unicode ? "\xc2\xb7 " : ". ";
    if (pressure < 64) return unicode ? "\xe2\x96\x91\xe2\x96\x91" : "--";
    if (pressure < 128) return unicode ? "\xe2\x96\x92\xe2\x96\x92" : "++";
    if (pressure < 192) return unicode ? "\xe2\x96\x93\xe2\x96\x93" : "**";
    return unicode ? "\xe2\x96\x88\xe2\x96\x88" : "##";
}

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

// The high hex digit of each cell's pressure, "." for 0.
std::string digit_row(const snapshot& facts) {
    std::string text = label("pressure");
    for (std::uint8_t pressure : facts.pressures) {
        text += pressure == 0 ? '.' : "0123456789ABCDEF"[pressure >> 4];
        text += ' ';
    }
    return text;
}

std::string touched_cells(const snapshot& facts) {
    std::string text;
    for (int cell = 0; cell < cell_count; ++cell) {
        if (facts.pressures[cell] == 0) continue;
        if (!text.empty()) text += ' ';
        text += format("%d:%02X", cell, facts.pressures[cell]);
    }
    return text.empty() ? "none" : text;
}

std::string touch_order(const snapshot& facts) {
    std::string text;
    for (int cell : facts.touch_order) {
        if (!text.empty()) text += ' ';
        text += std::to_string(cell);
    }
    return text.empty() ? "none yet" : text;
}

// "0-5 9 12-14"
std::string cell_ranges(std::uint32_t cells) {
    std::string text;
    for (int cell = 0; cell < cell_count;) {
        if (!(cells >> cell & 1)) {
            ++cell;
            continue;
        }
        int last = cell;
        while (last + 1 < cell_count && (cells >> (last + 1) & 1)) ++last;
        if (!text.empty()) text += ' ';
        text += last == cell ? std::to_string(cell) : std::to_string(cell) + "-" + std::to_string(last);
        cell = last + 1;
    }
    return text.empty() ? "none" : text;
}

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

std::string beam_list(std::uint8_t beams) {
    std::string text;
    for (int beam = 0; beam < beam_count; ++beam) {
        if (!(beams >> beam & 1)) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(beam + 1);
    }
    return text.empty() ? "none" : text;
}

std::string on_off(bool on) { return on ? "ON " : "off"; }

std::string rate(double per_second) { return format("%5.0f/s", per_second); }

std::string side_summary(const side_facts& side, std::string_view init_name) {
    std::string text = side.dll_name;
    switch (side.status) {
    case side_status::not_started: return text.empty() ? "loads once the controller is usable" : text + "  starting";
    case side_status::missing:
        return side.helper_missing ? side.helper_name + "  missing (" + text + " not tried)" : text + "  missing";
    case side_status::load_failed: return text + "  not loaded";
    case side_status::ended: return text + "  ended";
    case side_status::running: break;
    }
    text += format("  api %04X  ", side.api_version);
    text += std::string(init_name);
    if (!side.init_result) return text + " ...";
    if (*side.init_result == 0) return text + " ok";
    return text + format(" failed 0x%08X", static_cast<unsigned>(*side.init_result));
}

std::string key_text(std::uint32_t code, const std::string& name) {
    return format("0x%02X ", code) + (code != 0 && !name.empty() ? name : "(no key!)");
}

std::string keys_text(const key_bindings& keys) {
    return "test " + key_text(keys.test, keys.test_name) + "  service " + key_text(keys.service, keys.service_name) +
           "  coin " + key_text(keys.coin, keys.coin_name);
}

// Which segatools.ini the keys came from, as the x64 DLL finds it.
std::string ini_text(const key_bindings& keys) {
    if (!keys.ini_found) return "none at " + keys.ini_path + ": the default keys are used";
    if (!keys.io3_found) return keys.ini_path + " has no [io3] section: the default keys are used";
    return keys.ini_path + ", section [io3]";
}

std::string libusb_text(const snapshot& facts) {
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

// Columns of a UTF-8 text: every byte that does not continue a character.
unsigned columns(std::string_view text) {
    unsigned count = 0;
    for (unsigned char byte : text)
        if ((byte & 0xC0) != 0x80) ++count;
    return count;
}

std::string cut_to_columns(std::string text, unsigned width) {
    unsigned count = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (count == width) {
            text.resize(at);
            break;
        }
        ++count;
    }
    return text;
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, unsigned width) {
    std::vector<std::string> lines;
    std::string line;
    while (!text.empty()) {
        std::size_t space = text.find(' ');
        std::string_view word = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        if (word.empty()) continue;
        if (!line.empty() && columns(line) + 1 + columns(word) > width) {
            lines.push_back(std::move(line));
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> render_live(const snapshot& facts, unsigned width, unsigned height, bool unicode) {
    std::vector<std::string> lines;
    if (width < live_min_width) {
        lines.push_back(cut_to_columns(format("Widen this window to %u columns (now %u).", live_min_width + 1,
                                              width + 1),
                                       width));
        return lines;
    }
    lines.push_back("slidebridge-check " + facts.tool_version + "  " + variant_text(facts) +
                    "    q quits, l LED test, r report" + format("    %.0f s", facts.elapsed_s));
    if (!facts.game_folder.empty()) lines.push_back(label("game") + facts.game_folder);
    lines.push_back(label("USB") + probe_summary(facts.probe));
    lines.push_back(label("versions") + versions_text(facts));
    lines.push_back(label("libusb") + libusb_text(facts));
    lines.push_back(label("x86") + side_summary(facts.x86, "slider_init") + "   (slider, lights)");
    lines.push_back(label("x64") + side_summary(facts.x64, "jvs_init") + "   (air, buttons, coins)");
    // While it waits for the controller no DLL runs: no inputs to show.
    if (!facts.waiting) {
        lines.push_back("");
        lines.push_back(cell_header());
        lines.push_back(shade_row(facts, unicode));
        lines.push_back(digit_row(facts));
        lines.push_back(label("touched") + touched_cells(facts));
        lines.push_back(label("order") + touch_order(facts));
        lines.push_back("");
        lines.push_back(label("air") + beam_row(facts.jvs.beams, unicode));
        lines.push_back(label("buttons") + "test " + on_off(facts.jvs.buttons & 1) + "   service " +
                        on_off(facts.jvs.buttons & 2) + format("   coins %u", facts.jvs.coins) +
                        (facts.demo_coins ? format("   (%u coin-key presses sent)", facts.demo_coins) : ""));
    }
    lines.push_back(label("keys") + keys_text(facts.keys));
    lines.push_back(label("ini") + ini_text(facts.keys));
    if (!facts.waiting) {
        lines.push_back("");
        lines.push_back(label("rates") + "slider callbacks " + rate(facts.rates[slider_callbacks]) + "   changes " +
                        rate(facts.rates[slider_changes]));
        lines.push_back(label("") + "JVS polls        " + rate(facts.rates[jvs_polls]) + "   changes " +
                        rate(facts.rates[jvs_changes]));
        lines.push_back(label("") + "(a change: a callback or poll unlike the one before it; reports");
        lines.push_back(label("") + "that repeat the one before cannot be seen through the exports)");
    }
    if (!facts.led_test.empty()) lines.push_back(label("LEDs") + facts.led_test);
    if (!facts.report_note.empty()) lines.push_back(label("report") + facts.report_note);
    for (const std::string& line : facts.installed) lines.push_back(label("install") + line);
    lines.push_back("");

    advice notes = advise(facts);
    std::vector<std::string> status;
    for (const std::string& problem : notes.problems)
        for (std::string& line : wrap_text("! " + problem, width > 12 ? width - 12 : width)) status.push_back(line);
    for (const std::string& hint : notes.hints)
        for (std::string& line : wrap_text(hint, width > 12 ? width - 12 : width)) status.push_back(line);
    if (notes.problems.empty() && (status.empty() || !notes.unchecked.empty()))
        status.insert(status.begin(), status_line(notes));
    if (!notes.next.empty())
        for (std::string& line : wrap_text("next: " + notes.next, width > 12 ? width - 12 : width))
            status.push_back(line);

    // The log gets what the status leaves of the screen, newest records last.
    lines.push_back(label("log") + log_summary(facts));
    std::size_t room = height > lines.size() + status.size() + 1 ? height - lines.size() - status.size() - 1 : 0;
    std::size_t shown = std::min(room, facts.log.recent.size());
    for (std::size_t index = facts.log.recent.size() - shown; index < facts.log.recent.size(); ++index)
        lines.push_back("  " + log_entry_text(facts.log.recent[index]));
    for (std::size_t index = 0; index < status.size(); ++index)
        lines.push_back((index == 0 ? label("status") : label("")) + status[index]);

    if (lines.size() > height) lines.resize(height);
    for (std::string& line : lines) line = cut_to_columns(std::move(line), width);
    return lines;
}

std::string render_plain(const snapshot& facts, int index, int total) {
    auto row = [](std::string_view name, const std::string& value) {
        std::string text(name);
        text.resize(14, ' ');
        return text + value + "\n";
    };
    std::string text = format("== slidebridge-check %s snapshot %d of %d: %s, watched %.1f s\n",
                              facts.tool_version.c_str(), index, total, variant_text(facts).c_str(), facts.window_s);
    if (!facts.game_folder.empty()) text += row("game folder", facts.game_folder);
    for (const std::string& line : facts.installed) text += row("install", line);
    text += row("versions", versions_text(facts));
    text += row("controller", probe_summary(facts.probe));
    text += row("libusb", libusb_text(facts));
    auto in_folder = [](const side_facts& side) { return side.folder.empty() ? std::string() : "  in " + side.folder; };
    text += row("device side", side_summary(facts.x86, "slider_init") + in_folder(facts.x86));
    text += row("JVS side", side_summary(facts.x64, "jvs_init") + in_folder(facts.x64));
    text += row("keys", keys_text(facts.keys));
    text += row("ini", ini_text(facts.keys));
    text += row("slider", shade_row(facts, false).substr(slider_column));
    text += row("touched", touched_cells(facts));
    text += row("touch order", touch_order(facts));
    text += row("cells seen",
                format("%d of 32: ", __builtin_popcount(facts.cells_seen)) + cell_ranges(facts.cells_seen));
    text += row("air", beam_row(facts.jvs.beams, false));
    text += row("air seen", beam_list(facts.beams_seen));
    text += row("test", std::string(facts.jvs.buttons & 1 ? "on" : "off") +
                            (facts.buttons_seen & 1 ? " (on in this window)" : ""));
    text += row("service", std::string(facts.jvs.buttons & 2 ? "on" : "off") +
                               (facts.buttons_seen & 2 ? " (on in this window)" : ""));
    text += row("coins", format("%u (+%u in this window", facts.jvs.coins,
                                static_cast<unsigned>(static_cast<std::uint16_t>(facts.jvs.coins -
                                                                                  facts.coins_at_window_start))) +
                             (facts.demo_coins ? format("; %u coin-key presses sent so far)", facts.demo_coins) : ")"));
    text += row("rates", format("slider callbacks %.0f/s, slider changes %.0f/s, JVS polls %.0f/s, JVS changes %.0f/s",
                                facts.rates[slider_callbacks], facts.rates[slider_changes], facts.rates[jvs_polls],
                                facts.rates[jvs_changes]));
    if (!facts.led_test.empty()) text += row("LEDs", facts.led_test);
    text += row("log", log_summary(facts));
    for (const log_entry& entry : facts.log.recent) text += "  " + log_entry_text(entry) + "\n";
    advice notes = advise(facts);
    for (const std::string& problem : notes.problems) text += row("problem", problem);
    for (const std::string& hint : notes.hints) text += row("hint", hint);
    text += row("status", status_line(notes));
    if (!notes.next.empty()) text += row("next", notes.next);
    return text;
}

std::string render_report(const snapshot& facts, const report_context& context) {
    std::string text = "slidebridge-check report, " + context.written_at + "\n";
    text += "Attach this file to a help request.\n\n";
    text += "tool          slidebridge-check " + facts.tool_version + "\n";
    text += "windows       " + context.windows_version + "\n";
    text += "folder        " + context.tool_folder + "\n";
    text += "command line  " + context.command_line + "\n";
    text += "SLIDEBRIDGE_LOG " + (facts.log_filter_set ? "=" + facts.log_filter : std::string("unset (the tool used info)")) +
            "\n\nfiles\n";
    for (const file_facts& file : facts.files) text += "  " + file.path + "  " + file.version + "\n";

    const probe_facts& probe = facts.probe;
    text += "\nprobe\n";
    text += "  libusb        " + (probe.libusb_path.empty() ? std::string("-") : probe.libusb_path) +
            (probe.libusb_version.empty() ? "" : "  version " + probe.libusb_version) + "\n";
    if (!probe.load_error.empty()) text += "  load error    " + probe.load_error + "\n";
    text += "  result        " + probe_summary(probe) + "\n";
    text += format("  devices       %d listed, %d with ID 1CCF 2333\n", probe.devices, probe.controllers);
    text += format("  reports       %d read in %.2f s, first %d bytes\n", probe.reports, probe.waited_s,
                   probe.report_length);

    text += "\nlast snapshot\n" + render_plain(facts, 1, 1);
    text += format("\nlog (%zu kept of %u lines)\n", facts.log.all.size(), facts.log.lines);
    for (const log_entry& entry : facts.log.all) text += "  [" + entry.side + "] " + entry.line + "\n";

    // Notepad and mail programs want Windows line ends.
    std::string windows;
    for (char c : text) {
        if (c == '\n') windows += '\r';
        windows += c;
    }
    return windows;
}

}  // namespace check
