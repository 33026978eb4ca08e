// The host's segatools.ini read by the rules of Windows' profile functions
// (GetPrivateProfileString), which the host reads it with: every value of
// every section, and the DLL files those values name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace check {

// One key's value in one section, as the host would be given it.
struct ini_value {
    std::string section;  // the name between the brackets, as written
    std::string key;
    std::string value;
    unsigned line = 0;  // 1 for the file's first line
};

// Every value the profile functions give, in file order: lines are
// "[section]" or "key=value", spaces around names and values do not count,
// a value in a pair of quotes loses them, and lines before the first
// section belong to no key. A comment line (";" or "#" first) is a key only
// under a name that starts with that character, which no host's setting
// has: its value is no setting's, and is left out. Only the
// first section of a name counts, and of a key it has twice the first:
// names compare without regard to case. `text` is UTF-8.
std::vector<ini_value> read_ini_values(std::string_view text);

// Whether a value names a DLL: it ends in ".dll", in any case.
bool names_dll(std::string_view value);

// The file a DLL value stands for, as the host loads it from the game's
// folder (with its trailing backslash): a full path ("D:\x.dll",
// "\\server\x.dll") as it is, one from the drive's root ("\x.dll") on the
// game's drive, anything else inside the game's folder. Slashes become
// backslashes.
std::string resolve_dll_path(std::string_view game_folder, std::string_view value);

// The part of a path after its last backslash or slash.
std::string_view file_name_of(std::string_view path);

}  // namespace check
