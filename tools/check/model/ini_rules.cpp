// segatools.ini by the profile functions' rules, and the files its DLL values name.
#include "ini_rules.h"

#include <algorithm>

namespace check {
namespace {

// Carriage return counts as a blank, so lines ending in CRLF lose it here. The result is a view
// into `text`, empty when there is nothing but blanks.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters are folded; the bytes of other UTF-8 characters must match exactly.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

// The profile functions drop one pair of quotes around a value.
std::string_view unquoted(std::string_view value) {
    // The size test keeps a lone quote from being taken as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::vector<ini_value> read_ini_values(std::string_view text) {
    std::vector<ini_value> values;
    std::vector<std::string> sections;
    std::string section;
    bool in_section = false;
    unsigned number = 0;
    // A UTF-8 byte order mark is not part of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        // Without a last newline, find gives npos and the minimum takes the rest of the text as
        // the line.
        std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            // The name starts at index 1, so its length is close - 1: "[io]" has close 3 and gives
            // "io". With no closing bracket the name runs to the end of the line.
            section = std::string(trimmed(line.substr(1, close == std::string_view::npos ? close : close - 1)));
            // The profile functions look in the first section of a name only.
            in_section = std::none_of(sections.begin(), sections.end(),
                                      [&](const std::string& seen) { return same_name(seen, section); });
            sections.push_back(section);
            continue;
        }
        // The first "=" splits the line, so a value may hold more of them.
        std::size_t equals = line.find('=');
        if (!in_section || equals == std::string_view::npos) continue;
        std::string_view key = trimmed(line.substr(0, equals));
        if (key.empty()) continue;
        bool known = std::any_of(values.begin(), values.end(), [&](const ini_value& seen) {
            return same_name(seen.section, section) && same_name(seen.key, key);
        });
        // The profile functions give the first of two equal keys.
        if (!known)
            values.push_back({section, std::string(key), std::string(unquoted(trimmed(line.substr(equals + 1)))),
                              number});
    }
    return values;
}

bool names_dll(std::string_view value) {
    return value.size() > 4 && same_name(value.substr(value.size() - 4), ".dll");
}

std::string resolve_dll_path(std::string_view game_folder, std::string_view value) {
    std::string path(value);
    std::replace(path.begin(), path.end(), '/', '\\');
    bool drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
    // Tested after the slashes are turned, so "//server/x.dll" counts too, and before the single
    // backslash, which would match it as well.
    if (drive || path.starts_with("\\\\")) return path;
    // The folder's first two characters must be its drive: "D:\game\" and "\x.dll" give
    // "D:\x.dll".
    if (path.starts_with('\\')) return std::string(game_folder.substr(0, 2)) + path;
    while (path.starts_with(".\\")) path.erase(0, 2);
    return std::string(game_folder) + path;
}

// Returns a view into `path`, which must outlive it; empty when the path ends in a slash.
std::string_view file_name_of(std::string_view path) {
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace check
