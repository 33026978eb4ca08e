// The JVS helper's lines: writing and parsing the protocol between the tool and its 64-bit helper.
#include "jvs_protocol.h"

#include <charconv>

#include "words.h"

namespace check {
namespace {

// Writes each event of the helper as one line of space-separated words behind a fixed prefix, and
// reads such a line back into a jvs_line. The format functions and parse_jvs_line have to agree on
// word order and number base: the API version, status, buttons and beams are base 16, the counters
// and coins decimal. Parsing takes words off the front of one shrinking view and sets the kind
// only once the line is accepted.
constexpr std::string_view jvs_prefix = "@jvs ";

// Splits off the next space-separated word.
std::string_view next_word(std::string_view& rest) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    std::size_t end = rest.find(' ');
    // For the last word `end` is npos, and substr then takes everything that remains.
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
}

// Succeeds only when the whole word is a number that fits Number: base 16 "1ff" is out of range
// for a byte, and "12x" stops before the word's end.
template <typename Number>
bool parse_number(std::string_view word, Number& value, int base) {
    if (word.empty()) return false;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    return error == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::string format_jvs_loaded(std::uint16_t api_version) {
    return std::string(jvs_prefix) + "loaded " + hex(api_version, 4);
}

// A negative status travels as its unsigned 32-bit pattern, -1 as the value 0xFFFFFFFF, and
// parse_jvs_line casts it back.
std::string format_jvs_init(std::int32_t status) {
    return std::string(jvs_prefix) + "init " + hex(static_cast<std::uint32_t>(status), 8);
}

std::string format_jvs_load_failed(std::string_view reason) {
    return std::string(jvs_prefix) + "load-failed " + std::string(reason);
}

std::string format_jvs_state(const jvs_state& state) {
    return std::string(jvs_prefix) + "state " + std::to_string(state.polls) + " " + std::to_string(state.changes) +
           " " + hex(state.buttons, 2) + " " + hex(state.beams, 2) + " " + std::to_string(state.coins);
}

jvs_line parse_jvs_line(std::string_view line) {
    jvs_line parsed;
    if (!line.starts_with(jvs_prefix)) return parsed;
    std::string_view rest = line.substr(jvs_prefix.size());
    std::string_view kind = next_word(rest);
    if (kind == "loaded") {
        // The empty word at the end refuses lines with extra words.
        if (parse_number(next_word(rest), parsed.api_version, 16) && next_word(rest).empty())
            parsed.kind = jvs_line::loaded;
    } else if (kind == "init") {
        std::uint32_t status = 0;
        if (parse_number(next_word(rest), status, 16) && next_word(rest).empty()) {
            parsed.kind = jvs_line::init;
            parsed.status = static_cast<std::int32_t>(status);
        }
    } else if (kind == "load-failed") {
        // The reason may contain spaces, so the rest of the line is taken whole.
        std::size_t start = rest.find_first_not_of(' ');
        parsed.reason = start == std::string_view::npos ? std::string() : std::string(rest.substr(start));
        parsed.kind = jvs_line::load_failed;
    } else if (kind == "state") {
        jvs_state& state = parsed.jvs;
        // && runs left to right, so the words are read in the order written. A failure midway
        // leaves earlier fields filled while kind stays not_protocol; check kind before using
        // them.
        if (parse_number(next_word(rest), state.polls, 10) && parse_number(next_word(rest), state.changes, 10) &&
            parse_number(next_word(rest), state.buttons, 16) && parse_number(next_word(rest), state.beams, 16) &&
            parse_number(next_word(rest), state.coins, 10) && next_word(rest).empty())
            parsed.kind = jvs_line::state;
    }
    return parsed;
}

}  // namespace check
