// The advice on how the game's folder is set up: the install's steps, the
// folder, the DLLs' variants, the shared memory, the command to run again.
#include "setup_advice.h"

#include <algorithm>

#include "log/record_texts.h"
#include "probe_outcomes.h"
#include "tool_variants.h"
#include "words.h"

namespace check {

namespace record_text = slidebridge::record_text;
using slidebridge::word_size;

namespace {

void add_once(std::vector<std::string>& list, std::string text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// What to do about a folder this user may not write in. Under Wine the
// folder's Unix permissions decide, and no Windows account can change them.
std::string write_permission_advice(const snapshot& facts) {
    if (facts.wine)
        return "Under Wine the folder's Unix permissions decide: give your Unix user write permission to it (for "
               "example chmod u+w on the folder), then run the command again.";
    return "Start slidebridge-check from a command prompt opened with \"Run as administrator\", or keep the game "
           "in a folder of your own (not under C:\\Program Files).";
}

// The problem of the files that one fault kept from their place: named
// together, or, when this user may not write there, as the folder.
std::string install_fault_problem(const snapshot& facts, file_fault fault, const std::vector<const install_failure*>& group) {
    const std::string& folder = facts.folder.game;
    std::vector<std::string> names;
    bool replacing = false, all_replacing = true;
    for (const install_failure* failure : group) {
        names.push_back(failure->file);
        replacing = replacing || failure->replacing;
        all_replacing = all_replacing && failure->replacing;
    }
    bool one = group.size() == 1;
    std::string files = joined(names);
    std::string error = group.front()->error;
    std::string kept = replacing ? (one ? " The one there is unchanged." : " The files there are unchanged.") : "";
    std::string text = files + " in " + folder +
                       (all_replacing ? " could not be replaced: " : " could not be written: ");
    switch (fault) {
    case file_fault::held:
        return text + "another program has " + (one ? "it" : "them") + " open (" + error +
               "). Close the program that holds " + (one ? "it" : "them") + " (the game, perhaps)." + kept;
    case file_fault::denied:
        return "This user may not change files in " + folder + " (" + error + "): " + files + " could not be " +
               "put there. " + write_permission_advice(facts) + kept;
    case file_fault::disk_full:
        return text + "the disk is full. Free some space on it." + kept;
    case file_fault::folder_in_way:
        return text + (one ? "a folder of that name is in the way. Move that folder out of "
                           : "folders of those names are in the way. Move those folders out of ") +
               folder + ".";
    case file_fault::other:
        break;
    }
    return text + "Windows refused " + (one ? "it" : "them") + " (" + error +
           "). Close the programs that use the game's folder." + kept;
}

// What a DLL of the wrong variant does to the game.
std::string_view wrong_variant_effect(word_size size) {
    return size == word_size::x86 ? "the game would read the slider wrongly"
                                  : "the game would read the air beams and buttons wrongly";
}

void add_side_variant_problem(const snapshot& facts, const side_facts& side, word_size size,
                              std::vector<std::string>& problems) {
    if (side.dll_name.empty() || side.built_as.empty()) return;
    int built = variant_of_dll_name(side.built_as, size);
    if (built == 0 || built == facts.variant) return;
    int detected = detected_variant(facts.probe);
    std::string size_name = size == word_size::x86 ? "x86" : "x64";
    add_once(problems, side.dll_name + " in " + side.folder + " is the " + size_name + " DLL of variant " +
                           std::to_string(built) + " (its version information names " + side.built_as + ")" +
                           (detected != 0 ? ", but the controller speaks variant " + std::to_string(detected)
                                          : ", not the one of variant " + std::to_string(facts.variant)) +
                           ": " + std::string(wrong_variant_effect(size)) + ". Replace it with " + side.dll_name +
                           " from the release folder.");
}

// The folder without its trailing backslash, for a sentence that says it is a file.
std::string without_backslash(std::string folder) {
    if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    return folder;
}

}  // namespace

void add_install_problems(const snapshot& facts, std::vector<std::string>& problems) {
    if (!facts.install.missing.empty())
        add_once(problems, "Nothing was copied into " + facts.folder.game + ": " + facts.install.missing +
                               " is missing. Unpack the whole release into one folder and start slidebridge-check "
                               "from there.");
    // One problem per fault, in the order the faults came.
    const std::vector<install_failure>& failures = facts.install.failures;
    for (std::size_t index = 0; index < failures.size(); ++index) {
        auto same_fault = [&](const install_failure& other) { return other.fault == failures[index].fault; };
        if (std::any_of(failures.begin(), failures.begin() + static_cast<std::ptrdiff_t>(index), same_fault)) continue;
        std::vector<const install_failure*> group;
        for (const install_failure& failure : failures)
            if (same_fault(failure)) group.push_back(&failure);
        add_once(problems, install_fault_problem(facts, failures[index].fault, group));
    }
}

bool install_failed(const snapshot& facts) {
    return facts.install.requested && (!facts.install.failures.empty() || !facts.install.missing.empty());
}

void add_game_folder_notes(const snapshot& facts, advice& notes) {
    if (facts.folder.game.empty()) return;
    if (!facts.keys.ini_found)
        add_once(notes.problems, facts.folder.game + " has no segatools.ini: is this the folder the game starts in? "
                                 "The game's folder is the one with the host's segatools.ini: name that one with " +
                                     std::string(facts.install.requested ? "--install" : "--game") + ".");
    if (!facts.folder.other_dlls.empty())
        notes.hints.push_back(facts.folder.game + " also holds " + joined(facts.folder.other_dlls) +
                              ": the host loads the two its settings name, so they must name " +
                              dll_name_text(facts.variant, word_size::x86) + " and " +
                              dll_name_text(facts.variant, word_size::x64) + ".");
}

void add_dll_variant_problems(const snapshot& facts, std::vector<std::string>& problems) {
    add_side_variant_problem(facts, facts.x86, word_size::x86, problems);
    add_side_variant_problem(facts, facts.x64, word_size::x64, problems);
}

bool shared_memory_failed(const snapshot& facts) {
    return has_error_record(facts.log, record_text::acquire_failed) ||
           has_error_record(facts.log, record_text::input_block_failed);
}

std::string shared_memory_problem(const snapshot& facts) {
    if (!shared_memory_failed(facts)) return {};
    block_facts block = facts.block;
    // Where the temporary folder could not be told, its name stands for it.
    if (block.folder.empty()) block.folder = "%TEMP%\\slidebridge\\";
    std::string text = "The shared memory that joins the game's two processes could not be set up";
    switch (block.fault) {
    case block_facts::temp_is_file:
        return text + ": the temporary folder (%TEMP%) " + block.temp_folder + " is a file, so its folder " +
               block.folder + " cannot be made. Set TEMP and TMP to a folder (Windows settings, \"Edit environment "
               "variables for your account\").";
    case block_facts::folder_is_file:
        return text + ": " + without_backslash(block.folder) + " is a file, where its folder " + block.folder +
               " belongs. Delete that file.";
    case block_facts::file_is_folder:
        return text + ": in its folder " + block.folder + ", " + block.file_name +
               " is a folder, where its file belongs. Delete that folder.";
    case block_facts::file_held:
        return text + ": its file " + block.file_name + " in " + block.folder +
               " cannot be opened, as another program has it open. Close the game and other copies of "
               "slidebridge-check; if it stays, restart Windows.";
    case block_facts::file_denied:
        return text + ": Windows does not let this user open its file " + block.file_name + " in " + block.folder +
               ". Delete that file.";
    case block_facts::file_failed:
        return text + ": its file " + block.file_name + " in " + block.folder + " cannot be opened (" + block.error +
               "). Delete that file.";
    case block_facts::none:
        break;
    }
    return text + " (in its folder " + block.folder + "). Close the game and other copies of slidebridge-check; "
                  "if it stays, delete the folder " + block.folder + ".";
}

std::string folder_argument(std::string folder) {
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    // The characters cmd takes for its own outside quotes. A drive's root
    // has none, so no quote follows a backslash.
    if (folder.find_first_of(" &()[]{}^=;!'+,`~") == std::string::npos) return folder;
    return "\"" + folder + "\"";
}

std::string command_again(const snapshot& facts) {
    if (facts.folder.game.empty()) return "start slidebridge-check again";
    std::string command = "run slidebridge-check " + std::string(facts.install.requested ? "--install" : "--game");
    // A folder without the host's ini is not the game's: the command names
    // the game's folder, not this one again.
    if (!facts.keys.ini_found) return command + " again with the game's folder, the one with segatools.ini";
    return command + " " + folder_argument(facts.folder.game) + " again";
}

bool led_test_possible(const snapshot& facts) {
    return facts.x86.status == side_status::running && facts.x86.init_result && *facts.x86.init_result == 0;
}

}  // namespace check
