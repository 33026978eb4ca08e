// The reports that the pair test streams through the simulated controller,
// and what each must give on both sides: the slider cells in the 32-bit
// host's callback, the operator-button and beam bytes in the 64-bit host's
// poll. Shared by the 32-bit device program and the 64-bit test. Each step
// differs from the one before, so a side that still shows the previous
// step does not pass for the new one.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/variants.h"

namespace pair_script {

struct step {
    const char* name;
    std::array<std::uint8_t, slidebridge::longest_report_length()> report{};  // the variant's length goes out
    std::uint8_t buttons = 0;
    std::uint8_t beams = 0;
    std::array<std::uint8_t, 32> cells{};
};

inline int report_size(int variant) { return static_cast<int>(slidebridge::find_variant(variant)->report_length); }

inline std::vector<step> v1_steps() {
    std::vector<step> steps;
    steps.push_back({"idle"});

    step first{"test, beam 0, beam 5, touch bit 0"};
    first.report[3] = 0x28;
    first.report[4] = 0x05;
    first.buttons = 0x01;
    first.beams = 0x21;
    first.cells[30] = 255;
    steps.push_back(first);

    step second{"service, beams 1 to 5, touch bits 28, 30, 31"};
    second.report[3] = 0xD4;
    second.report[4] = 0x03;
    second.report[7] = 0x40;
    second.report[8] = 0x03;
    second.buttons = 0x02;
    second.beams = 0x3E;
    second.cells[0] = second.cells[1] = second.cells[2] = 255;
    steps.push_back(second);

    step all{"every input"};
    all.report[3] = 0xFC;
    for (int i = 4; i <= 7; ++i) all.report[i] = 0xFF;
    all.report[8] = 0x03;
    all.buttons = 0x03;
    all.beams = 0x3F;
    all.cells.fill(255);
    steps.push_back(all);

    steps.push_back({"idle again"});
    return steps;
}

inline std::vector<step> v2_steps() {
    std::vector<step> steps;
    steps.push_back({"idle"});

    step first{"test, beams 0 and 5, items 0 and 31"};
    first.report[3] = 0x61;
    first.report[4] = 0x80;
    first.report[35] = 0x01;
    first.buttons = 0x01;
    first.beams = 0x21;
    first.cells[30] = 0x80;
    first.cells[1] = 0x01;
    steps.push_back(first);

    step second{"service, beams 1 to 4, byte n holds n"};
    second.report[3] = 0x9E;
    for (int n = 4; n < 36; ++n) second.report[n] = static_cast<std::uint8_t>(n);
    second.buttons = 0x02;
    second.beams = 0x1E;
    second.cells = {34, 35, 32, 33, 30, 31, 28, 29, 26, 27, 24, 25, 22, 23, 20, 21,
                    18, 19, 16, 17, 14, 15, 12, 13, 10, 11, 8,  9,  6,  7,  4,  5};
    steps.push_back(second);

    step all{"every input"};
    all.report.fill(0xFF);
    all.report[0] = all.report[1] = all.report[2] = 0;
    all.buttons = 0x03;
    all.beams = 0x3F;
    all.cells.fill(255);
    steps.push_back(all);

    steps.push_back({"idle again"});
    return steps;
}

// Each variant's script.
struct variant_script {
    int variant;
    std::vector<step> (*steps)();
};
inline constexpr variant_script scripts[] = {{1, v1_steps}, {2, v2_steps}};

inline std::vector<step> steps(int variant) {
    for (const variant_script& s : scripts)
        if (s.variant == variant) return s.steps();
    throw std::logic_error("pair_script has no steps for variant " + std::to_string(variant));
}

}  // namespace pair_script
