// Telling a device's name from a file's.
#include "device_names.h"

#include <array>

namespace check {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_upper(std::string_view text, std::string_view upper_case) {
    if (text.size() != upper_case.size()) return false;
    for (std::size_t index = 0; index < text.size(); ++index)
        if (upper(text[index]) != upper_case[index]) return false;
    return true;
}

bool is_slash(char c) { return c == '\\' || c == '/'; }

// \\.\anything, and \\?\ or \??\ before anything but "C:" or "UNC\".
bool in_device_namespace(std::string_view path) {
    if (path.size() < 4 || !is_slash(path[0]) || !is_slash(path[3])) return false;
    bool dot = is_slash(path[1]) && path[2] == '.';
    bool query = (is_slash(path[1]) || path[1] == '?') && path[2] == '?';
    if (dot) return true;
    if (!query) return false;
    std::string_view rest = path.substr(4);
    bool drive = rest.size() >= 2 && rest[1] == ':' && ((upper(rest[0]) >= 'A' && upper(rest[0]) <= 'Z'));
    bool unc = rest.size() >= 4 && equal_upper(rest.substr(0, 3), "UNC") && is_slash(rest[3]);
    return !drive && !unc;
}

}  // namespace

bool is_device_name(std::string_view path) {
    if (in_device_namespace(path)) return true;
    // The last part of the path; "C:con" names the device too.
    std::size_t start = path.find_last_of("\\/:");
    std::string_view name = start == std::string_view::npos ? path : path.substr(start + 1);
    // The name before its first dot, and without the spaces before it, is
    // what Windows compares: "nul.txt" and "COM1 .log" are devices.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : plain)
        if (equal_upper(name, device)) return true;
    for (std::string_view port : {std::string_view("COM"), std::string_view("LPT")}) {
        if (name.size() < 4 || !equal_upper(name.substr(0, 3), port)) continue;
        std::string_view number = name.substr(3);
        if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
        // ¹ ² ³ in UTF-8.
        if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") return true;
    }
    return false;
}

}  // namespace check
