// The rows and words the tool's layouts share, as text.
#include "render_rows.h"

#include "words.h"

namespace check {
namespace {

// Block characters by pressure (UTF-8), or ASCII.
std::string_view shade(std::uint8_t pressure, bool unicode) {
    if (pressure == 0) return unicode ? "\xc2\xb7 " : ". ";
    if (pressure < 64) return unicode ? "\xe2\x96\x91\xe2\x96\x91" : "--";
    if (pressure < 128) return unicode ? "\xe2\x96\x92\xe2\x96\x92" : "++";
    if (pressure < 192) return unicode ? "\xe2\x96\x93\xe2\x96\x93" : "**";
    return unicode ? "\xe2\x96\x88\xe2\x96\x88" : "##";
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

std::string key_text(std::uint32_t code, const std::string& name) {
    return format("0x%02X ", code) + (code != 0 && !name.empty() ? name : "(no key!)");
}

}  // namespace

std::string label(std::string_view name) {
    std::string text(name);
    text.resize(slider_column, ' ');
    return text;
}

std::string shade_row(const snapshot& facts, bool unicode) {
    std::string text = label("slider");
    for (std::uint8_t pressure : facts.inputs.pressures) text += shade(pressure, unicode);
    return text;
}

std::string touched_cells(const snapshot& facts) {
    std::string text;
    for (int cell = 0; cell < cell_count; ++cell) {
        if (facts.inputs.pressures[cell] == 0) continue;
        if (!text.empty()) text += ' ';
        text += format("%d:%u", cell, static_cast<unsigned>(facts.inputs.pressures[cell]));
    }
    return text.empty() ? "none" : text;
}

std::string touch_order(const snapshot& facts) {
    std::string text;
    for (int cell : facts.inputs.touch_order) {
        if (!text.empty()) text += ' ';
        text += std::to_string(cell);
    }
    return text.empty() ? "none yet" : text;
}

std::string cells_seen(const snapshot& facts) {
    return format("%d of %d: ", __builtin_popcount(facts.inputs.cells_seen), cell_count) + cell_ranges(facts.inputs.cells_seen);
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

std::string side_state(const side_facts& side) {
    const std::string& dll = side.dll_name.empty() ? std::string("its DLL") : side.dll_name;
    switch (side.status) {
    case side_status::not_started:
        if (!side.held_back.empty()) return dll + " not started: " + side.held_back;
        // No DLL named yet: the live view waits for the controller first.
        return side.dll_name.empty() ? dll + " loads once the controller is usable" : dll + " not started yet";
    case side_status::missing:
        return side.helper_missing ? side.helper_name + " missing (" + dll + " not tried)" : dll + " missing";
    case side_status::load_failed: return dll + " could not be loaded";
    case side_status::ended: return dll + " ended";
    case side_status::running: break;
    }
    if (!side.init_result) return dll + " starting";
    return dll + (*side.init_result == 0 ? " started" : " could not start");
}

std::string led_question(std::string_view again) {
    return "Did a white light walk along the slider, then both side boards light up, one after the other? If not, "
           "plug the controller in again and " + std::string(again) +
           "; if the lights still stay dark, ask for help with the report.";
}

std::string keys_text(const key_bindings& keys) {
    return "test " + key_text(keys.test, keys.test_name) + "  service " + key_text(keys.service, keys.service_name) +
           "  coin " + key_text(keys.coin, keys.coin_name);
}

std::string ini_text(const key_bindings& keys) {
    if (!keys.ini_found) return "none at " + keys.ini_path + ": the default keys are used";
    if (!keys.io3_found) return keys.ini_path + " has no [io3] section: the default keys are used";
    return keys.ini_path + ", section [io3]";
}

std::string libusb_text(const snapshot& facts) {
    if (facts.folder.libusb_loaded.empty())
        return facts.probe.outcome == probe_facts::no_libusb || facts.probe.libusb_path.empty()
                   ? std::string("none loaded")
                   : facts.probe.libusb_path + "  (probed; no DLL loaded yet)";
    return facts.folder.libusb_loaded +
           (facts.folder.libusb_elsewhere ? "  (NOT beside the x86 DLL: the game will not have it)" : "  (beside the x86 DLL)");
}

std::string versions_text(const snapshot& facts) {
    auto version = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    return "check " + facts.tool_version + ", x86 DLL " + version(facts.x86.version) + ", x64 DLL " +
           version(facts.x64.version) + ", libusb " + version(facts.probe.libusb_version);
}

std::string log_entry_text(const log_entry& entry) {
    std::string text = "[" + entry.side + "] " + entry.line;
    if (entry.repeats > 1) text += format("  (x%u)", entry.repeats);
    return text;
}

std::string log_summary(const snapshot& facts) {
    return count_of(facts.log.records, "record", "records") + ", " + count_of(facts.log.errors, "error", "errors") +
           "  (SLIDEBRIDGE_LOG=" + facts.log_filter + ")";
}

}  // namespace check
