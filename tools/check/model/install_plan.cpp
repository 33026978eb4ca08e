// --install's transaction and --uninstall's plan, decided from file names.
#include "install_plan.h"

#include <algorithm>
#include <map>

#include "tool_variants.h"

namespace check {
namespace {

// Turns file names into ordered renames and deletions, and performs none of them itself. An
// install's entries become text in format_journal; parse_journal reads them back, stage_of places
// each one, recovery_for picks the course, and moves_forward or moves_back give the renames.
// plan_uninstall needs no journal entries and works from the folder's names alone. Both paths rest
// on installed_names and on kept_number's reading of the .old chain, so a change to either alters
// which journals are accepted and what an uninstall removes.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_name(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && same_name(text.substr(0, start.size()), start);
}

// The journal's first and last lines: a journal without its last line was cut short.
constexpr std::string_view journal_head = "slidebridge-check install journal 1";
constexpr std::string_view journal_end = "end";

}  // namespace

std::vector<std::string> installed_names() {
    std::vector<std::string> names;
    for (const slidebridge::variant& v : slidebridge::variants)
        for (slidebridge::word_size size : {slidebridge::word_size::x86, slidebridge::word_size::x64})
            names.push_back(dll_name_text(v.number, size));
    names.emplace_back(libusb_name);
    return names;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

bool is_installed_name(std::string_view name) {
    for (const std::string& known : installed_names())
        if (same_name(name, known)) return true;
    return false;
}

// Numbering goes on at 2 because plain NAME.old counts as 1: with NAME.old and NAME.old.2 taken,
// the result is NAME.old.3. The loop ends only when `taken` answers false.
std::string kept_name(const std::string& target, const std::function<bool(const std::string&)>& taken) {
    std::string name = target + ".old";
    for (int number = 2; taken(name); ++number) name = target + ".old." + std::to_string(number);
    return name;
}

int kept_number(std::string_view name, std::string_view target) {
    if (!starts_with_name(name, target)) return 0;
    std::string_view rest = name.substr(target.size());
    if (!starts_with_name(rest, ".old")) return 0;
    rest.remove_prefix(4);
    if (rest.empty()) return 1;
    // What is left must be a dot and one to six digits, so the number stays at or below 999999 and
    // cannot overflow an int. A leading zero is refused, which keeps .old.02 from being a second
    // spelling of .old.2.
    if (rest.size() < 2 || rest.size() > 7 || rest[0] != '.' || rest[1] == '0') return 0;
    int number = 0;
    for (char digit : rest.substr(1)) {
        if (digit < '0' || digit > '9') return 0;
        number = number * 10 + (digit - '0');
    }
    // NAME.old.1 is refused, since kept_name never makes it and number 1 already stands for
    // NAME.old.
    return number >= 2 ? number : 0;
}

std::string format_journal(const std::vector<journal_entry>& entries) {
    std::string text = std::string(journal_head) + "\n";
    // An entry that replaces nothing has an empty kept name, so its line ends in the tab;
    // parse_journal needs that tab and reads the empty name back.
    for (const journal_entry& entry : entries) text += entry.target + "\t" + entry.kept + "\n";
    return text + std::string(journal_end) + "\n";
}

std::optional<std::vector<journal_entry>> parse_journal(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // a line cut short
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    // A journal of just the first and last lines passes and gives an empty list, which
    // recovery_for treats as complete, unlike nullopt.
    if (lines.size() < 2 || lines.front() != journal_head || lines.back() != journal_end) return std::nullopt;
    std::vector<journal_entry> entries;
    for (std::size_t index = 1; index + 1 < lines.size(); ++index) {
        std::string_view line = lines[index];
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        journal_entry entry{std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))};
        // One entry with a foreign target or a kept name outside its target's chain rejects the
        // whole journal, not just that line.
        if (!is_installed_name(entry.target)) return std::nullopt;
        if (!entry.kept.empty() && kept_number(entry.kept, entry.target) == 0) return std::nullopt;
        entries.push_back(std::move(entry));
    }
    return entries;
}

file_stage stage_of(const journal_entry& entry, names_present present) {
    bool replacing = !entry.kept.empty();
    // With nothing to replace there is a single rename, so only two stages exist, and present.kept
    // is not looked at.
    if (!replacing) {
        if (present.staged && !present.target) return file_stage::staged;
        if (!present.staged && present.target) return file_stage::in_place;
        return file_stage::unknown;
    }
    // The two renames pass through three pairs of existing names: staged and target, then staged
    // and kept, then target and kept. All three names at once, or fewer than two, fit no stage.
    if (present.staged && present.target && !present.kept) return file_stage::staged;
    if (present.staged && !present.target && present.kept) return file_stage::set_aside;
    if (!present.staged && present.target && present.kept) return file_stage::in_place;
    return file_stage::unknown;
}

std::vector<file_move> moves_forward(const journal_entry& entry, file_stage stage) {
    std::string staged = entry.target + std::string(staged_suffix);
    std::vector<file_move> moves;
    // The old file has to leave the target name before the copy can take it. From set_aside only
    // the second rename remains; in_place and unknown give no moves.
    if (stage == file_stage::staged && !entry.kept.empty()) moves.push_back({entry.target, entry.kept});
    if (stage == file_stage::staged || stage == file_stage::set_aside) moves.push_back({staged, entry.target});
    return moves;
}

std::vector<file_move> moves_back(const journal_entry& entry, file_stage stage) {
    std::string staged = entry.target + std::string(staged_suffix);
    std::vector<file_move> moves;
    // Undoes the renames in reverse: the copy gives up the target name first, so that the kept
    // file can return to it.
    if (stage == file_stage::in_place) moves.push_back({entry.target, staged});
    if ((stage == file_stage::in_place || stage == file_stage::set_aside) && !entry.kept.empty())
        moves.push_back({entry.kept, entry.target});
    return moves;
}

recovery recovery_for(const std::optional<std::vector<journal_entry>>& journal, bool journal_file, bool copies,
                      const std::vector<file_stage>& stages) {
    // An unreadable journal and copies without a journal are handled alike, because neither shows
    // that a swap had begun.
    if (!journal) return journal_file || copies ? recovery::discard_copies : recovery::nothing;
    // A single unknown entry holds back the whole install, even when the other entries could be
    // finished.
    for (file_stage stage : stages)
        if (stage == file_stage::unknown) return recovery::leave;
    return recovery::finish;
}

std::vector<uninstall_step> plan_uninstall(const std::vector<std::string>& folder_names) {
    // Each installed name's kept copies, by their number in the chain.
    std::map<std::string, std::map<int, std::string>> chains;
    std::vector<std::string> present;
    for (const std::string& known : installed_names())
        for (const std::string& name : folder_names) {
            // Stores the known spelling, not the folder's, so is_present can compare exactly. Kept
            // copies keep the folder's spelling, because the steps name those files.
            if (same_name(name, known)) present.push_back(known);
            if (int number = kept_number(name, known); number != 0) chains[known][number] = name;
        }
    auto is_present = [&](const std::string& name) {
        return std::find(present.begin(), present.end(), name) != present.end();
    };
    std::string libusb(libusb_name);
    // This reference stays valid although chains[known] may add keys further down: inserting into
    // a std::map does not move its other elements.
    std::map<int, std::string>& libusb_chain = chains[libusb];
    // A present or kept slidebridge DLL is the evidence that an install took place; libusb-1.0.dll
    // alone proves nothing, as the game may have its own.
    bool slidebridge_dll = std::any_of(chains.begin(), chains.end(), [&](const auto& chain) {
        return chain.first != libusb && !chain.second.empty();
    }) || std::any_of(present.begin(), present.end(), [&](const std::string& name) { return name != libusb; });

    std::vector<uninstall_step> steps;
    // What an install left that the next run did not clear (its files were
    // changed since): the journal first, then the copies.
    for (const std::string& name : folder_names)
        if (same_name(name, journal_name)) steps.push_back({uninstall_step::remove, std::string(journal_name), {}});
    for (const std::string& known : installed_names())
        for (const std::string& name : folder_names)
            if (same_name(name, known + std::string(staged_suffix)))
                steps.push_back({uninstall_step::remove, name, {}});
    // The kept libusb-1.0.dll files after the first were slidebridge's own.
    for (auto at = libusb_chain.begin(); at != libusb_chain.end(); ++at)
        if (at != libusb_chain.begin()) steps.push_back({uninstall_step::remove, at->second, {}});
    // Comes before the DLLs are removed: if they went first and the run were cut short, the next
    // run would lack the evidence and leave this file behind.
    if (libusb_chain.empty() && slidebridge_dll && is_present(libusb))
        steps.push_back({uninstall_step::remove, libusb, {}});
    for (const std::string& known : installed_names()) {
        if (known == libusb) continue;
        for (const auto& kept : chains[known]) steps.push_back({uninstall_step::remove, kept.second, {}});
        if (is_present(known)) steps.push_back({uninstall_step::remove, known, {}});
    }
    // Last: once it is back, nothing tells that the libusb-1.0.dll there is not slidebridge's.
    if (!libusb_chain.empty()) steps.push_back({uninstall_step::put_back, libusb_chain.begin()->second, libusb});
    return steps;
}

}  // namespace check
