// What the tests of the x86 DLLs' data paths share: the scenario fixture,
// a view of the shared block, the report that holds every input, the read
// parameters every read must use, and the LED packet the controller should
// receive for the host's colours.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "device_harness.h"
#include "sim_records.h"
#include "test_folders.h"

namespace device_test {

inline const std::string read_failed = error_prefix + "Failed to read data from controller: ";

class DeviceIo : public sim_scenario {
protected:
    // A report with touch item i set, as the variant writes it.
    void set_item(std::vector<std::uint8_t>& report, int item, std::uint8_t pressure) const {
        variant_reports::set_item(layout(), report.data(), static_cast<std::size_t>(item), pressure);
    }
};

using variant_reports::cell_of_item;

// A read-only view of the shared input block, opened by its name.
inline const volatile std::uint8_t* map_block() {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, slidebridge::shared_block_identifier);
    if (mapping == nullptr) return nullptr;
    return static_cast<const volatile std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
}

inline bool block_equals(const volatile std::uint8_t* block, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (block[i] != bytes[i]) return false;
    return true;
}

inline std::string hex(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    char digits[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X ", bytes[i]);
        text += digits;
    }
    return text;
}

inline std::string hex(const cells& frame) { return hex(frame.data(), frame.size()); }

// Every touch, beam and button held, or none: as the report, and as the
// cells the callback gets.
struct held_inputs {
    std::vector<std::uint8_t> held, released;
    cells all_touched, none_touched;
};

inline held_inputs every_input_or_none(std::size_t report_length) {
    held_inputs inputs{std::vector<std::uint8_t>(report_length, 0xFF), std::vector<std::uint8_t>(report_length, 0),
                       {}, {}};
    inputs.all_touched.fill(0xFF);
    return inputs;
}

// Has the controller report every input held, and waits until the block
// and the callback both show it.
inline testing::AssertionResult hold_every_input(const volatile std::uint8_t* block, const held_inputs& inputs) {
    if (sim_set_report(inputs.held.data(), static_cast<int>(inputs.held.size())) != 0)
        return testing::AssertionFailure() << "sim_set_report failed";
    if (!wait_for([&] { return block_equals(block, inputs.held) && last_cells(0) == inputs.all_touched; }))
        return testing::AssertionFailure() << "last cells " << hex(last_cells(0));
    return testing::AssertionSuccess();
}

// Every read so far asked for `length` bytes of endpoint 0x84 with 20 ms.
inline void expect_read_parameters(std::size_t length) {
    std::vector<sim_call> reads = sim_calls(SIM_MASK(SIM_CALL_INTERRUPT));
    ASSERT_FALSE(reads.empty());
    for (const sim_call& read : reads) {
        ASSERT_EQ(read.endpoint, 0x84);
        ASSERT_EQ(read.timeout_ms, 20u);
        ASSERT_EQ(static_cast<std::size_t>(read.length), length);
    }
}


using packet = std::array<std::uint8_t, 240>;

// The packet the controller should receive, built from the host's data.
inline void model_slider(packet& model, const std::uint8_t* host, int variant) {
    const std::uint8_t* order = variant_reports::layout_of(variant).slider_colour_order;
    for (int k = 0; k < 31; ++k) {
        std::uint8_t* group = &model[static_cast<std::size_t>(3 + 3 * k)];
        for (int b = 0; b < 3; ++b) group[b] = host[3 * k + order[b]];
    }
}

inline void model_board(packet& model, int board, const std::uint8_t* host) {
    const std::size_t region = board == 0 ? 96 : 168;
    const int colour = board == 0 ? 150 : 180;
    for (std::size_t g = 0; g < 24; ++g) {
        model[region + 3 * g] = host[colour + 1];
        model[region + 3 * g + 1] = host[colour];
        model[region + 3 * g + 2] = host[colour + 2];
    }
}

inline void expect_last_packet(const packet& model, int handle) {
    sim_bulk_packet sent{};
    ASSERT_TRUE(sim_get_bulk_packet(0, &sent));
    EXPECT_EQ(sent.endpoint, 0x03);
    EXPECT_EQ(sent.length, 240);
    EXPECT_EQ(sent.handle, handle);
    sim_call call{};
    ASSERT_TRUE(sim_get_last_call(SIM_CALL_BULK, &call));
    EXPECT_EQ(call.timeout_ms, 20u);
    for (std::size_t i = 0; i < model.size(); ++i)
        EXPECT_EQ(sent.data[i], model[i]) << "packet byte " << i << "\nsent     " << hex(sent.data, 240)
                                          << "\nexpected " << hex(model.data(), 240);
}


}  // namespace device_test
