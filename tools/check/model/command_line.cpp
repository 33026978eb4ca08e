// The tool's command line split into words, quotes never part of one.
#include "command_line.h"

namespace check {

std::vector<std::wstring> split_command_line(std::wstring_view line) {
    std::vector<std::wstring> words;
    std::wstring word;
    bool in_word = false;  // a quoted "" is a word too, an empty one
    bool quoted = false;
    for (wchar_t c : line) {
        if (c == L'"') {
            quoted = !quoted;
            in_word = true;
        } else if ((c == L' ' || c == L'\t') && !quoted) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

}  // namespace check
