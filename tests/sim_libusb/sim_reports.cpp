// The report generator of the simulated controller: pattern reports and the
// scripted player, written through each variant's layout (variant_reports.h).
#include "sim_reports.h"

#include <cstring>

#include "variant_reports.h"

namespace sim {

// Builds report bytes from a sequence number or a time alone, with no state kept between calls, so
// the same arguments give the same bytes. Each function zeroes the buffer and then sets the active
// inputs through the variant's layout. The two driven by a sequence need a buffer of
// SIM_REPORT_MAX bytes, while the player checks its arguments and clears just the variant's
// length.
int pattern_report(unsigned sequence, int variant, unsigned char* report) {
    std::memset(report, 0, SIM_REPORT_MAX);
    const variant_reports::layout& layout = variant_reports::layout_of(variant);
    for (std::size_t i = 0; i < 32; ++i) {
        if ((sequence >> i) & 1) {
            variant_reports::set_item(layout, report, i, 0xFF);
        }
    }
    return static_cast<int>(variant_reports::report_length(variant));
}

int blink_report(unsigned sequence, int variant, unsigned char* report) {
    std::memset(report, 0, SIM_REPORT_MAX);
    const variant_reports::layout* layout = variant_reports::find_layout(variant);
    if (layout != nullptr && sequence % sim_blink_spacing == 0) {
        // Turns 0 to 5 are the beams, 6 is test and 7 is service.
        unsigned turn = sequence / sim_blink_spacing % 8;
        variant_reports::set_bit(report, turn < 6 ? layout->beams[turn] : turn == 6 ? layout->test : layout->service);
    }
    return static_cast<int>(variant_reports::report_length(variant));
}

}  // namespace sim

extern "C" int sim_player_report(unsigned t_ms, int variant, unsigned char* out, int capacity) {
    if (!slidebridge::is_variant(variant) || !out) {
        return -1;
    }
    int length = static_cast<int>(variant_reports::report_length(variant));
    if (capacity < length) {
        return -1;
    }
    std::memset(out, 0, static_cast<std::size_t>(length));

    unsigned cell = (t_ms / 50) % 32;
    // Reverses the order of the item pairs but not the order within a pair: cells 0, 1, 2 give
    // items 30, 31, 28, and cell 31 gives item 1.
    unsigned item = cell % 2 == 0 ? 30 - cell : 32 - cell;
    // Slots 6 and 7 set no beam, so 500 ms of every 2000 ms have none.
    unsigned beam_slot = (t_ms / 250) % 8;
    unsigned phase = t_ms % 4000;
    bool test = phase >= 1000 && phase < 1100;
    bool service = phase >= 3000 && phase < 3100;

    const variant_reports::layout& layout = variant_reports::layout_of(variant);
    variant_reports::set_item(layout, out, item, sim_player_pressure);
    if (beam_slot < 6) {
        variant_reports::set_bit(out, layout.beams[beam_slot]);
    }
    if (test) {
        variant_reports::set_bit(out, layout.test);
    }
    if (service) {
        variant_reports::set_bit(out, layout.service);
    }
    return length;
}
