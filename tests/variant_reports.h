// Each variant's report layout and the cases the tests run for it, for the
// unit tests, the Windows tests and the simulated controller. A variant of
// src/backends/variants.txt has its own file tests/variants/v<number>.h:
// its layout and a few examples written out by hand from the report format.
// Every other case follows from the layout and the report length and is
// worked out in variant_cases.h, never through a backend, so that the tests
// check the backends against the report format.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "backends/variants.h"
#include "variant_cases.h"
#include "variant_layout.h"

// Each variant's file, and SLIDEBRIDGE_EACH_VARIANT_TESTS(row), which calls
// row(number, namespace) for every listed variant; written by
// cmake/variants.cmake from src/backends/variants.txt.
#include "slidebridge_variant_tests.h"

namespace variant_reports {

// What a variant's file gives: its layout and its hand-written examples.
struct variant_file {
    int variant;
    const layout& report_layout;
    const std::vector<slider_example>& slider_examples;
    const std::vector<jvs_example>& jvs_examples;
};

// A variant whose file lacks one of these, or whose file holds another
// variant's namespace, does not compile.
#define SLIDEBRIDGE_VARIANT_FILE_ROW(number, name) \
    {number, name::report_layout, name::slider_examples, name::jvs_examples},
inline constexpr variant_file all_files[] = {SLIDEBRIDGE_EACH_VARIANT_TESTS(SLIDEBRIDGE_VARIANT_FILE_ROW)};
#undef SLIDEBRIDGE_VARIANT_FILE_ROW

// The index of the variant's row in all_files, or -1. An index, not a
// pointer: the compiler does not compare an inline array's address with null
// at compile time.
constexpr int tests_index(int variant) {
    for (std::size_t i = 0; i < std::size(all_files); ++i)
        if (all_files[i].variant == variant) return static_cast<int>(i);
    return -1;
}

// Every byte the layout names lies inside the report.
constexpr bool fits(const layout& l, std::size_t report_length) {
    if (item_byte(l, slider_item_count - 1) >= report_length || item_byte(l, 0) >= report_length) return false;
    if (l.test.byte >= report_length || l.service.byte >= report_length) return false;
    for (const report_bit& beam : l.beams)
        if (beam.byte >= report_length) return false;
    return true;
}

constexpr bool every_variant_has_its_tests() {
    for (const slidebridge::variant& v : slidebridge::variants)
        if (tests_index(v.number) < 0) return false;
    return std::size(all_files) == std::size(slidebridge::variants);
}
static_assert(every_variant_has_its_tests(), "a variant of src/backends/variants.txt has no file under tests/variants");

constexpr bool every_layout_fits() {
    for (const slidebridge::variant& v : slidebridge::variants)
        if (!fits(all_files[tests_index(v.number)].report_layout, v.report_length)) return false;
    return true;
}
static_assert(every_layout_fits(), "a variant's layout in tests/variants names a byte past its report length");

constexpr bool every_poll_fits() {
    for (const variant_file& f : all_files)
        if (!inputs_where_the_jvs_tests_write_them(f.report_layout)) return false;
    return true;
}
static_assert(every_poll_fits(), "a variant's buttons or beams lie where the JVS tests do not write them: test, "
                                 "service and beams 0 to 3 in byte 3, beams 4 and 5 in byte 3 or 4");

// The layout of the variant, or null.
constexpr const layout* find_layout(int variant) {
    const int index = tests_index(variant);
    return index < 0 ? nullptr : &all_files[index].report_layout;
}

constexpr const layout& layout_of(int variant) { return all_files[tests_index(variant)].report_layout; }

inline std::size_t report_length(int variant) { return slidebridge::find_variant(variant)->report_length; }

// The report decoded through the variant's layout.
template <int variant>
decoded decode_as(const unsigned char* report) {
    return decode_by_layout(layout_of(variant), report);
}

// Every case of one variant: its file's examples with the derived cases.
// Made once, in place; it keeps the texts its cases point to.
struct variant_tests {
    explicit variant_tests(const variant_file& file, decoded (*decoder)(const unsigned char*));
    variant_tests(const variant_tests&) = delete;
    variant_tests& operator=(const variant_tests&) = delete;

    int variant;
    const layout& report_layout;
    std::size_t length;
    std::deque<std::string> names;
    std::vector<slider_example> slider_examples;
    std::vector<whole_report_example> whole_report_examples;
    std::vector<jvs_example> jvs_examples;
    frame loop_frame_a;
    frame loop_frame_b;
    decoded (*decode)(const unsigned char* report);
    std::vector<std::vector<read_piece>> read_cases;
    std::string first_groups_text, last_group_text;
    slider_packet_text packet_text;
    std::vector<poll_case> poll_cases;
    std::vector<pair_step> pair_steps;
};

template <typename T>
std::vector<T> joined(std::vector<T> first, const std::vector<T>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

inline variant_tests::variant_tests(const variant_file& file, decoded (*decoder)(const unsigned char*))
    : variant(file.variant),
      report_layout(file.report_layout),
      length(report_length(file.variant)),
      slider_examples(joined(slider_cases(report_layout, length), file.slider_examples)),
      whole_report_examples(whole_report_cases(report_layout, length)),
      jvs_examples(joined(jvs_cases(report_layout, length), file.jvs_examples)),
      loop_frame_a(frame_of(report_layout, length, {{0, 0x80}, {31, 0x01}})),
      loop_frame_b(frame_of(report_layout, length, {{28, 0x7F}})),
      decode(decoder),
      read_cases(read_cases_of(length)) {
    const std::uint8_t head[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    const std::uint8_t last[] = {0xA0, 0xB0, 0xC0};
    first_groups_text = group_text(head, report_layout) + group_text(head + 3, report_layout);
    last_group_text = group_text(last, report_layout);
    packet_text = {first_groups_text.c_str(), last_group_text.c_str()};
    poll_cases = poll_cases_of(jvs_examples, names, report_layout);
    pair_steps = pair_steps_of(report_layout);
}

// The cases of a listed variant, made on first use.
inline const variant_tests& tests_of(int variant) {
#define SLIDEBRIDGE_VARIANT_DECODER_ROW(number, name) &decode_as<number>,
    static constexpr decoded (*decoders[])(const unsigned char*) = {
        SLIDEBRIDGE_EACH_VARIANT_TESTS(SLIDEBRIDGE_VARIANT_DECODER_ROW)};
#undef SLIDEBRIDGE_VARIANT_DECODER_ROW
    static const std::vector<std::unique_ptr<variant_tests>> made = [] {
        std::vector<std::unique_ptr<variant_tests>> all;
        for (std::size_t i = 0; i < std::size(all_files); ++i)
            all.push_back(std::make_unique<variant_tests>(all_files[i], decoders[i]));
        return all;
    }();
    return *made[static_cast<std::size_t>(tests_index(variant))];
}

// A number no variant of the list has: one past the largest.
constexpr int not_a_variant = [] {
    int largest = 0;
    for (const slidebridge::variant& v : slidebridge::variants)
        if (v.number > largest) largest = v.number;
    return largest + 1;
}();
static_assert(!slidebridge::is_variant(not_a_variant));

}  // namespace variant_reports
