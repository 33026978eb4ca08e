// The live view's console output: a frame whole, or the rows that changed.
#include "screen_update.h"

#include <algorithm>

namespace check {
namespace {

// The cursor to the start of a row, counted from 0.
void move_to_row(std::string& text, std::size_t row) {
    text += "\x1b[";
    text += std::to_string(row + 1);
    text += "H";
}

}  // namespace

std::string screen_update(const std::vector<std::string>& shown, const std::vector<std::string>& rows, bool whole) {
    std::string text;
    if (whole) {
        text = "\x1b[H";
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (row != 0) text += "\r\n";
            text += rows[row];
            text += "\x1b[K";
        }
        text += "\x1b[J";
        return text;
    }
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (row < shown.size() && rows[row] == shown[row]) continue;
        move_to_row(text, row);
        text += rows[row];
        text += "\x1b[K";
    }
    if (rows.size() < shown.size()) {
        move_to_row(text, rows.size());
        text += "\x1b[J";
    }
    return text;
}

bool changed_rows(const std::vector<std::string>& shown, const std::vector<std::string>& rows, std::size_t& first,
                  std::size_t& last) {
    std::size_t count = std::max(shown.size(), rows.size());
    bool any = false;
    for (std::size_t row = 0; row < count; ++row) {
        bool same = row < shown.size() && row < rows.size() ? shown[row] == rows[row]
                    : row < shown.size()                    ? shown[row].empty()
                                                            : rows[row].empty();
        if (same) continue;
        if (!any) first = row;
        last = row;
        any = true;
    }
    return any;
}

bool read_size_record(const std::string& record, unsigned& rows, unsigned& columns) {
    constexpr std::size_t places = 5;
    if (record.size() != 2 * places + 2 || record[places] != ' ' || record.back() != '\n') return false;
    unsigned numbers[2] = {};
    for (int which = 0; which < 2; ++which) {
        bool digits = false;
        for (std::size_t at = which * (places + 1); at < which * (places + 1) + places; ++at) {
            char c = record[at];
            if (c == ' ' && !digits) continue;
            if (c < '0' || c > '9') return false;
            digits = true;
            numbers[which] = numbers[which] * 10 + static_cast<unsigned>(c - '0');
        }
        if (numbers[which] == 0) return false;
    }
    rows = numbers[0];
    columns = numbers[1];
    return true;
}

}  // namespace check
