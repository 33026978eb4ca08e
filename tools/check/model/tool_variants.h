// The variant list (backends/variants.h) as the tool uses it: the variant
// it loads when the controller tells none, the --variant values and the
// texts that name them all. A new variant needs no edit here.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "backends/variants.h"

namespace check {

// Loaded when neither --variant nor the controller's reports tell one.
inline constexpr int default_variant = slidebridge::variants[0].number;

// A DLL's name as the sentences write it (the names are ASCII).
inline std::string dll_name_text(int variant, slidebridge::word_size size) {
    std::string text;
    for (wchar_t c : slidebridge::dll_file_name(variant, size)) text += static_cast<char>(c);
    return text;
}

// The listed variant whose DLL of this word size has this name, or 0.
inline int variant_of_dll_name(std::string_view name, slidebridge::word_size size) {
    for (const slidebridge::variant& v : slidebridge::variants)
        if (name == dll_name_text(v.number, size)) return v.number;
    return 0;
}

// Each variant's text, in list order, joined by ", " and `last` before the
// final one: "1 or 2", "1, 2 or 3".
template <typename Text>
std::string each_variant(Text text, std::string_view last) {
    std::string joined;
    const std::size_t count = std::size(slidebridge::variants);
    for (std::size_t index = 0; index < count; ++index) {
        if (index > 0) joined += index + 1 == count ? last : std::string_view(", ");
        joined += text(slidebridge::variants[index]);
    }
    return joined;
}

inline std::string variant_number_text(const slidebridge::variant& v) { return std::to_string(v.number); }

// The --variant values for the usage text: "1|2".
inline std::string variant_choices() {
    std::string choices;
    for (const slidebridge::variant& v : slidebridge::variants) {
        if (!choices.empty()) choices += '|';
        choices += variant_number_text(v);
    }
    return choices;
}

// The listed variant that `text` names ("2"), or 0.
inline int listed_variant(std::wstring_view text) {
    for (const slidebridge::variant& v : slidebridge::variants)
        if (text == std::to_wstring(v.number)) return v.number;
    return 0;
}

// Said by slidebridge-check and its helper alike for a --variant they do
// not know.
inline std::string variant_option_error() { return "--variant takes " + each_variant(variant_number_text, " or "); }

// "11 bytes (variant 1) and 36 bytes (variant 2)".
inline std::string known_report_lengths() {
    return each_variant(
        [](const slidebridge::variant& v) {
            return std::to_string(v.report_length) + " bytes (variant " + std::to_string(v.number) + ")";
        },
        " and ");
}

}  // namespace check
