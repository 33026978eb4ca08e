// --install as a transaction and --uninstall, decided without a Windows
// call: the names of the files slidebridge puts into a game's folder, the
// kept copies' chain (NAME.old, NAME.old.2, ...), the journal an install
// leaves while it swaps files, what a later run does with one that a kill
// or a power cut left behind, and what going back removes and puts back.
// win/install.cpp and win/uninstall.cpp do the file work.
//
// An install writes every new file whole as NAME.copying and flushes it,
// then writes the journal, which lists each file and the name the one it
// replaces is kept under, and flushes it: until the journal is complete no
// file of the game has been touched. Then each file is swapped in two
// renames (NAME to its kept name, NAME.copying to NAME), and the journal is
// deleted last. Every state between two steps is one a later run
// recognises from the names that exist: a complete journal is finished, an
// incomplete one (or copies without one) is thrown away.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace check {

inline constexpr std::string_view staged_suffix = ".copying";
inline constexpr std::string_view journal_name = "slidebridge-install.journal";
inline constexpr std::string_view libusb_name = "libusb-1.0.dll";

// Every name --install may write into a game's folder: each variant's x86
// and x64 DLL, and libusb-1.0.dll.
std::vector<std::string> installed_names();
// Whether `name` is one of them (ASCII letters in any case, as Windows compares names).
bool is_installed_name(std::string_view name);
// Names compared as Windows compares file names, ASCII letters in any case.
bool same_name(std::string_view a, std::string_view b);

// The name the file `target` is kept under: NAME.old, else the first of
// NAME.old.2, NAME.old.3, ... that `taken` says is free.
std::string kept_name(const std::string& target, const std::function<bool(const std::string&)>& taken);
// 1 for NAME.old, N (2 or more) for NAME.old.N, 0 for any other name.
int kept_number(std::string_view name, std::string_view target);

// One file of an install: `target` is first written whole as target +
// ".copying"; `kept` is the name the one there is kept under, empty when
// there is none.
struct journal_entry {
    std::string target;
    std::string kept;
};

std::string format_journal(const std::vector<journal_entry>& entries);
// The entries of a journal written whole, none when it was cut short or is
// not one of ours (a target that is not an installed name, a kept name
// outside the target's chain): then no file of the game was touched yet.
std::optional<std::vector<journal_entry>> parse_journal(std::string_view text);

// Which of a journal file's three names exist in the folder.
struct names_present {
    bool target = false;
    bool staged = false;
    bool kept = false;
};

// Where one file of a journal stands.
enum class file_stage {
    staged,     // the copy is written; the file it replaces is still in its place
    set_aside,  // the one it replaces is kept under its new name; the copy is not in place yet
    in_place,   // the copy is in place
    unknown,    // a mix the install's steps never leave: someone else changed the folder
};
file_stage stage_of(const journal_entry& entry, names_present present);

// A rename in the game's folder.
struct file_move {
    std::string from;
    std::string to;
    bool operator==(const file_move&) const = default;
};
// The renames that take the file from `stage` to in place, in order.
std::vector<file_move> moves_forward(const journal_entry& entry, file_stage stage);
// The renames that take it back to staged, in order; the copy is then deleted.
std::vector<file_move> moves_back(const journal_entry& entry, file_stage stage);

// What a run does first in a game's folder.
enum class recovery {
    nothing,          // no journal and no copy of an install
    discard_copies,   // an install was cut short before it touched the game: delete its copies (and journal)
    finish,           // a complete journal: swap what is left, then delete the journal
    leave,            // a file of the journal is in a state no step leaves: touch nothing, say so
};
// `journal` is the parsed journal (none when there is none or it is
// incomplete); `journal_file` whether a journal file exists; `copies`
// whether a NAME.copying of an installed name exists; `stages` one per
// entry of the journal.
recovery recovery_for(const std::optional<std::vector<journal_entry>>& journal, bool journal_file, bool copies,
                      const std::vector<file_stage>& stages);

// Going back: what --uninstall does in a game's folder, in order.
struct uninstall_step {
    enum kind_t { remove, put_back } kind = remove;
    std::string name;  // the file removed, or the kept file put back
    std::string as;    // put_back: the name it goes back to
    bool operator==(const uninstall_step&) const = default;
};
// From the names of the files in the folder: every slidebridge DLL and its
// kept copies are removed (they are all slidebridge's), and the first
// libusb-1.0.dll an install replaced (the lowest of its chain) is put back
// over the one slidebridge brought, the later kept ones removed first; with
// no kept libusb-1.0.dll, the one there is removed when a slidebridge DLL
// is there too (an install brought it). A journal and copies that an
// install left go first. The order lets a run that was cut short be run
// again to finish.
std::vector<uninstall_step> plan_uninstall(const std::vector<std::string>& folder_names);

}  // namespace check
