// Lines fitted to a window: columns, wrapping and dropping by rank.
#include "screen_fit.h"

#include "text_width.h"

namespace check {

std::string cut_to_columns(std::string text, unsigned width) {
    unsigned count = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        // A letter that does not fit whole goes; the marks after the last
        // one that fits stay with it.
        count += code_point_columns(next_code_point(text, at, length));
        if (count > width) {
            text.resize(at);
            break;
        }
    }
    return text;
}

std::vector<std::string> wrap_line(std::string_view text, unsigned width, unsigned indent) {
    if (indent >= width) indent = 0;
    std::vector<std::string> rows;
    std::string prefix;
    for (bool first = true;; first = false) {
        unsigned room = width - text_columns(prefix);
        std::size_t end = cut_to_columns(std::string(text), room).size();
        // A row too narrow for the first letter still takes it, or the text
        // would never end.
        if (end == 0 && !text.empty()) next_code_point(text, 0, end);
        if (end == text.size()) {
            rows.push_back(prefix + std::string(text));
            break;
        }
        // The last space where the row may end; a space right after it is fine too.
        std::size_t space = text.rfind(' ', end);
        std::size_t lowest = first ? indent : 0;
        bool at_space = space != std::string_view::npos && space > lowest &&
                        text.find_first_not_of(' ', lowest) < space;
        std::string_view row = text.substr(0, at_space ? space : end);
        while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
        rows.push_back(prefix + std::string(row));
        text.remove_prefix(at_space ? space : end);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (text.empty()) break;
        prefix.assign(indent, ' ');
    }
    return rows;
}

std::vector<std::string> fit_lines(const std::vector<screen_line>& lines, unsigned width, unsigned height) {
    std::vector<std::vector<std::string>> rows;
    std::size_t total = 0;
    for (const screen_line& line : lines) {
        rows.push_back(wrap_line(line.text, width, line.indent));
        total += rows.back().size();
    }
    std::vector<bool> kept(lines.size(), true);
    while (total > height) {
        std::size_t drop = lines.size();
        for (std::size_t index = 0; index < lines.size(); ++index)
            if (kept[index] && (drop == lines.size() || lines[index].rank < lines[drop].rank)) drop = index;
        if (drop == lines.size() || lines[drop].rank == line_rank::verdict) break;
        for (std::size_t index = drop; index == drop || (index < lines.size() && lines[index].continues); ++index) {
            if (!kept[index]) continue;
            kept[index] = false;
            total -= rows[index].size();
        }
    }
    std::vector<std::string> screen;
    for (std::size_t index = 0; index < lines.size(); ++index)
        if (kept[index]) screen.insert(screen.end(), rows[index].begin(), rows[index].end());
    if (screen.size() > height) screen.resize(height);
    return screen;
}

}  // namespace check
