// The controller's protocol variants as src/backends/variants.txt lists
// them, and the names of their DLLs. Everything that needs the set of
// variants reads it here.
#pragma once

#include <cstddef>
#include <string>

namespace slidebridge {

struct variant {
    int number;                 // the N of slidebridge-vN-*.dll
    std::size_t report_length;  // bytes of the controller's input report
    const char* backend;        // the backend folder under src/backends
};

inline constexpr variant variants[] = {
#include "slidebridge_variant_list.h"
};

constexpr bool is_variant(int number) {
    for (const variant& v : variants)
        if (v.number == number) return true;
    return false;
}

// The variant with this number, or null.
constexpr const variant* find_variant(int number) {
    for (const variant& v : variants)
        if (v.number == number) return &v;
    return nullptr;
}

// The longest report of any variant.
constexpr std::size_t longest_report_length() {
    std::size_t longest = 0;
    for (const variant& v : variants)
        if (v.report_length > longest) longest = v.report_length;
    return longest;
}

enum class word_size { x86, x64 };

// The DLL of one variant and word size: "slidebridge-v1-x86.dll".
inline std::wstring dll_file_name(int variant_number, word_size size) {
    return L"slidebridge-v" + std::to_wstring(variant_number) + (size == word_size::x86 ? L"-x86.dll" : L"-x64.dll");
}

}  // namespace slidebridge
