// The variants every variant scenario of the Windows tests runs for, from
// the one list: the parameter is the variant number, the run's name
// "v<number>".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/variants.h"

namespace test_support {

inline std::vector<int> variant_numbers() {
    std::vector<int> numbers;
    for (const slidebridge::variant& v : slidebridge::variants) numbers.push_back(v.number);
    return numbers;
}

inline auto every_variant() { return ::testing::ValuesIn(variant_numbers()); }

// Appended rather than "v" + ...: GCC 12 warns (-Wrestrict) about the
// inlined operator+ of a literal and a temporary string, wrongly.
inline std::string variant_name(const ::testing::TestParamInfo<int>& info) {
    std::string name(1, 'v');
    name += std::to_string(info.param);
    return name;
}

inline std::size_t report_length_of(int variant) { return slidebridge::find_variant(variant)->report_length; }

}  // namespace test_support
