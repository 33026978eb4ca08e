// The variants every variant scenario of the Windows tests runs for, from
// the one list: the parameter is the variant number, the run's name
// "v<number>". Also the names of the library's block and status that the
// tests look for.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/variants.h"
#include "shared_block/shared_block.h"

namespace test_support {

inline std::vector<int> variant_numbers() {
    std::vector<int> numbers;
    for (const slidebridge::variant& v : slidebridge::variants) numbers.push_back(v.number);
    return numbers;
}

inline auto every_variant() { return ::testing::ValuesIn(variant_numbers()); }

inline std::string variant_name(const ::testing::TestParamInfo<int>& info) { return "v" + std::to_string(info.param); }

inline std::size_t report_length_of(int variant) { return slidebridge::find_variant(variant)->report_length; }

// The block's mapping name, as the library names it.
inline std::wstring block_name() {
    const std::string name = slidebridge::shared_block_identifier;
    return std::wstring(name.begin(), name.end());
}

}  // namespace test_support
