// The host's IO DLL settings as segatools.ini gives them, held against the variant's DLLs.
#include "host_settings_advice.h"

#include <algorithm>

#include "probe_outcomes.h"
#include "setup_advice.h"
#include "tool_variants.h"
#include "words.h"

namespace check {

using slidebridge::word_size;

std::string setting_place(const ini_value& setting) {
    std::string text = "[";
    text += escape_controls(setting.section);
    text += "] ";
    text += escape_controls(setting.key);
    return text;
}

namespace {

constexpr word_size both_sizes[] = {word_size::x86, word_size::x64};

std::string size_name(word_size size) { return size == word_size::x86 ? "x86" : "x64"; }
std::string bits_name(word_size size) { return size == word_size::x86 ? "32-bit" : "64-bit"; }

// The game's folder's check, with a segatools.ini there that the check
// read or tried to (a check that ends before its DLLs, as with the
// simulated controller's --install, does not), and a variant the DLLs to
// name can be told by.
bool settings_looked_at(const snapshot& facts) {
    return !facts.folder.game.empty() && facts.keys.ini_found &&
           (facts.folder.ini_read || !facts.folder.ini_error.empty()) &&
           (detected_variant(facts.probe) != 0 || facts.forced_variant != 0);
}

// "segatools.ini, line 7: [io] path32=x.dll": the line as the player finds it.
std::string quoted_line(const ini_value& setting) {
    return "segatools.ini, line " + std::to_string(setting.line) + ": " + setting_place(setting) + "=" +
           escape_controls(setting.value);
}

// File names compare without regard to case.
std::string lower_case(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// Whether the value names the file the check loaded as one of the DLLs:
// whether it is there and of the variant the DLL checks tell.
bool names_checked_dll(const snapshot& facts, const ini_dll& dll) {
    for (word_size size : both_sizes)
        if (lower_case(dll.path) == lower_case(facts.folder.game + dll_name_text(facts.variant, size))) return true;
    return false;
}

// What to write in a value whose file does not tell its word size: the DLL
// of the size its name gives, else both, for the player to pick.
std::string what_to_write(const snapshot& facts, const ini_dll& dll) {
    std::string key = escape_controls(dll.setting.key);
    std::string name = lower_case(file_name_of(dll.setting.value));
    for (word_size size : both_sizes)
        if (variant_of_dll_name(name, size) != 0)
            return "Write " + key + "=" + dll_name_text(facts.variant, size) + " there (the file in " +
                       facts.folder.game + ").";
    return "If it is one of the host's IO DLL settings, write " + key + "=" +
           dll_name_text(facts.variant, word_size::x86) + " there for the 32-bit one, " +
           dll_name_text(facts.variant, word_size::x64) + " for the 64-bit one.";
}

// The problem with one value, empty when it names one of the variant's
// DLLs or another DLL of a word size that slidebridge's is named for.
std::string value_problem(const snapshot& facts, const ini_dll& dll, const host_dll_settings& named) {
    std::string line = quoted_line(dll.setting);
    switch (dll.kind) {
    case ini_dll::missing:
        return line + " names " + escape_controls(dll.path) + ", which does not exist: the host cannot load it. " +
               what_to_write(facts, dll);
    case ini_dll::not_a_dll:
        return line + " names " + escape_controls(dll.path) + ", which is not a Windows DLL: the host cannot load it. " +
               what_to_write(facts, dll);
    case ini_dll::slidebridge: {
        if (dll.variant == facts.variant) return {};
        int detected = detected_variant(facts.probe);
        std::string right = dll_name_text(facts.variant, dll.size);
        std::string which = "the " + size_name(dll.size) + " DLL of variant " + std::to_string(dll.variant) +
                            (detected != 0 ? ", but the controller speaks variant " + std::to_string(detected)
                                           : ", not the one of variant " + std::to_string(facts.variant)) +
                            ": the game would read " +
                            (dll.size == word_size::x86 ? "the slider" : "the air beams and buttons") + " wrongly. ";
        // The right name on a file of another variant: the file is wrong, not the line.
        if (lower_case(file_name_of(dll.path)) == right)
            return line + " names " + escape_controls(dll.path) + ", which is " + which + "Replace that file with " +
                   right + " from the release folder.";
        return line + " names " + which + "Write " + escape_controls(dll.setting.key) + "=" + right + " there.";
    }
    case ini_dll::other_dll:
        // slidebridge's DLL of this size is named elsewhere: this is a
        // setting of another kind.
        if ((dll.size == word_size::x86 ? named.x86 : named.x64) != nullptr) return {};
        return line + ": the host loads " + escape_controls(file_name_of(dll.path)) + " there, a " + bits_name(dll.size) +
               " DLL that is not slidebridge's. Write " + escape_controls(dll.setting.key) + "=" +
               dll_name_text(facts.variant, dll.size) + " in its place.";
    }
    return {};
}

// Whether a problem about this value may be about the setting of this word size.
bool may_be_of_size(const ini_dll& dll, word_size size) {
    return dll.kind == ini_dll::missing || dll.kind == ini_dll::not_a_dll || dll.size == size;
}

}  // namespace

std::string ini_dll_text(const ini_dll& dll) {
    std::string text = setting_place(dll.setting) + "=" + escape_controls(dll.setting.value) + " (line " +
                       std::to_string(dll.setting.line) + "): " + escape_controls(dll.path) + ", ";
    switch (dll.kind) {
    case ini_dll::missing:
        return text + "missing";
    case ini_dll::slidebridge:
        return text + "slidebridge's " + size_name(dll.size) + " DLL of variant " + std::to_string(dll.variant);
    case ini_dll::other_dll:
        return text + "a " + bits_name(dll.size) + " DLL, not slidebridge's";
    case ini_dll::not_a_dll:
        break;
    }
    return text + "not a Windows DLL";
}

host_dll_settings slidebridge_settings(const snapshot& facts) {
    host_dll_settings named;
    for (const ini_dll& dll : facts.folder.ini_dlls) {
        if (dll.kind != ini_dll::slidebridge || dll.variant != facts.variant) continue;
        const ini_dll*& slot = dll.size == word_size::x86 ? named.x86 : named.x64;
        if (slot == nullptr) slot = &dll;
    }
    return named;
}

namespace {

// A value missing from the game's folder after --install failed: its
// absence follows from that failure, which is told already.
bool kept_out_by_install(const snapshot& facts, const ini_dll& dll) {
    return dll.kind == ini_dll::missing && install_failed(facts) && dll.path.starts_with(facts.folder.game) &&
           dll.path.find('\\', facts.folder.game.size()) == std::string::npos;
}

// The problem of a word size no value names: slidebridge's DLL of the
// other size named twice or more (one of those is this size's setting),
// or the setting to make.
std::string unnamed_size_problem(const snapshot& facts, word_size size) {
    word_size other = size == word_size::x86 ? word_size::x64 : word_size::x86;
    std::vector<std::string> places;
    for (const ini_dll& dll : facts.folder.ini_dlls)
        if (dll.kind == ini_dll::slidebridge && dll.variant == facts.variant && dll.size == other)
            places.push_back(setting_place(dll.setting) + " (line " + std::to_string(dll.setting.line) + ")");
    if (places.size() >= 2)
        return "segatools.ini names " + dll_name_text(facts.variant, other) + " in " + joined(places) +
               ": one of them is the host's " + bits_name(size) + " IO DLL setting. Write " +
               dll_name_text(facts.variant, size) + " there.";
    return facts.folder.game + "segatools.ini names no " + bits_name(size) + " slidebridge DLL: set the host's " +
           bits_name(size) + " IO DLL setting to " + dll_name_text(facts.variant, size) + " (" +
           std::string(players_guide) + ", \"" + std::string(host_settings_section) + "\", says how to find it).";
}

// A named DLL of the variant outside the game's folder: the host loads
// that file, not the one this check loaded.
void add_elsewhere_hints(const snapshot& facts, std::vector<std::string>& hints) {
    host_dll_settings named = slidebridge_settings(facts);
    for (const ini_dll* dll : {named.x86, named.x64}) {
        if (dll == nullptr || names_checked_dll(facts, *dll)) continue;
        std::string name = dll_name_text(facts.variant, dll->size);
        hints.push_back(quoted_line(dll->setting) + " names " + escape_controls(dll->path) +
                        ": the host loads that file, and this check loaded the one in " + facts.folder.game +
                        (dll->size == word_size::x86 ? " (with the libusb-1.0.dll beside it)" : "") +
                        ". To use the checked one, write " + escape_controls(dll->setting.key) + "=" + name + ".");
    }
}

void add_host_settings_problems(const snapshot& facts, std::vector<std::string>& problems) {
    if (!settings_looked_at(facts)) return;
    std::string ini = facts.folder.game + "segatools.ini";
    if (!facts.folder.ini_read) {
        problems.push_back(ini + " could not be read (" + facts.folder.ini_error +
                           "), so this check cannot see which DLLs the host loads. See that it opens in Notepad, "
                           "then check again.");
        return;
    }
    host_dll_settings named = slidebridge_settings(facts);
    // The values that may be a setting slidebridge's DLL belongs in, each
    // told already.
    std::vector<const ini_dll*> wrong;
    for (const ini_dll& dll : facts.folder.ini_dlls) {
        // The DLL checks tell what is wrong with the files the check loaded.
        bool told = names_checked_dll(facts, dll) && !(dll.kind == ini_dll::slidebridge && dll.variant == facts.variant);
        if (told || kept_out_by_install(facts, dll)) {
            wrong.push_back(&dll);
        } else if (std::string text = value_problem(facts, dll, named); !text.empty()) {
            problems.push_back(std::move(text));
            wrong.push_back(&dll);
        }
    }
    if (named.x86 == nullptr && named.x64 == nullptr && wrong.empty()) {
        problems.push_back(ini + " names no DLL, so the host will not load slidebridge. Set the host's 32-bit IO "
                                 "DLL setting to " + dll_name_text(facts.variant, word_size::x86) +
                           " and its 64-bit IO DLL setting to " + dll_name_text(facts.variant, word_size::x64) + " (" +
                           std::string(players_guide) + ", \"" + std::string(host_settings_section) +
                           "\", says how to find them).");
        return;
    }
    // A word size no value names, unless a value told above may be its setting.
    for (word_size size : both_sizes) {
        if ((size == word_size::x86 ? named.x86 : named.x64) != nullptr) continue;
        if (std::none_of(wrong.begin(), wrong.end(), [&](const ini_dll* dll) { return may_be_of_size(*dll, size); }))
            problems.push_back(unnamed_size_problem(facts, size));
    }
}

}  // namespace

void add_host_settings_notes(const snapshot& facts, advice& notes) {
    if (!settings_looked_at(facts)) return;
    std::size_t before = notes.problems.size();
    add_host_settings_problems(facts, notes.problems);
    if (notes.problems.size() == before && facts.folder.ini_read) add_elsewhere_hints(facts, notes.hints);
}

}  // namespace check
