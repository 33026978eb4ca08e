// The x86 DLLs' LED packets against the simulated controller, byte for byte:
// the slider and the two boards from the host's colours, and what a failed
// transfer leaves for the next. Each scenario runs in a process of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "device_io_support.h"

using namespace device_test;

namespace {

// The slider colours of the example below as each variant's packet holds
// them: the first two groups and the last one.
const variant_reports::slider_packet_text& slider_packet_text_of(int variant) {
    return variant_reports::tests_of(variant).packet_text;
}


// `size` bytes that end right before a page the process may not touch: a
// read past them faults.
std::uint8_t* guarded_host_data(std::size_t size) {
    auto* pages = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old_protection = 0;
    VirtualProtect(pages + 4096, 4096, PAGE_NOACCESS, &old_protection);
    return pages + 4096 - size;
}


}  // namespace

TEST_P(DeviceIo, LedPacketsCarryEveryRegionByteForByte) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"leds");
    ASSERT_NE(io.module, nullptr);

    std::uint8_t* slider = guarded_host_data(93);
    for (int n = 0; n < 93; ++n) slider[n] = static_cast<std::uint8_t>(n < 6 ? 0x11 * (n + 1) : 7 * n + 3);
    slider[90] = 0xA0, slider[91] = 0xB0, slider[92] = 0xC0;
    std::uint8_t* board = guarded_host_data(183);
    std::fill(board, board + 183, 0xEE);
    board[150] = 0x11, board[151] = 0x22, board[152] = 0x33;
    board[180] = 0x44, board[181] = 0x55, board[182] = 0x66;

    // Before init: nothing is sent and the buffer keeps its zeros.
    io.slider_set_leds(slider);
    io.led_set_colors(0, board);
    io.led_set_colors(1, board);
    EXPECT_EQ(sim_call_count(SIM_CALL_BULK), 0u);

    ASSERT_EQ(io.slider_init(), 0);
    sim_call open{};
    ASSERT_TRUE(sim_get_last_call(SIM_CALL_OPEN, &open));
    packet model{};

    // No header before chuni_io_led_init; only board 1 written so far.
    io.led_set_colors(1, board);
    model_board(model, 1, board);
    expect_last_packet(model, open.handle);
    for (std::size_t g = 0; g < 24; ++g)
        EXPECT_EQ(hex(&model[168 + 3 * g], 3), "55 44 66 ");

    io.slider_set_leds(slider);
    model_slider(model, slider, variant());
    expect_last_packet(model, open.handle);
    EXPECT_EQ(hex(&model[3], 6), slider_packet_text_of(variant()).first_groups);
    EXPECT_EQ(hex(&model[93], 3), slider_packet_text_of(variant()).last_group);

    // The header comes with the next packet; led_init itself sends nothing.
    EXPECT_EQ(io.led_init(), 0);
    EXPECT_EQ(sim_call_count(SIM_CALL_BULK), 2u);
    io.led_set_colors(0, board);
    model[0] = 0x42, model[1] = 0x4C, model[2] = 0x00;
    model_board(model, 0, board);
    expect_last_packet(model, open.handle);
    EXPECT_EQ(hex(&model[96], 3), "22 11 33 ");

    // Boards past 1 and null data send nothing.
    io.led_set_colors(2, board);
    io.led_set_colors(255, board);
    io.led_set_colors(0, nullptr);
    io.slider_set_leds(nullptr);
    EXPECT_EQ(sim_call_count(SIM_CALL_BULK), 3u);
    EXPECT_EQ(log_records(), std::vector<std::string>{});

    // Failed transfers: one record unless some bytes went out with a
    // Timeout or Interrupted; the buffer keeps the new colours either way.
    struct transfer_case {
        int board;  // -1: the slider call
        int result;
        int transferred;
        const char* record;
    };
    const transfer_case cases[] = {
        {-1, -7, 0, "Could not write slider LED data: Timeout"},
        {-1, -7, 120, nullptr},
        {0, -7, 0, "Could not write RGB LED data: Timeout"},
        {1, -7, 1, nullptr},
        {-1, -10, 0, "Could not write slider LED data: Interrupted"},
        {0, -10, 5, nullptr},
        {-1, -9, 240, "Could not write slider LED data: Pipe"},
        {1, -4, 0, "Could not write RGB LED data: NoDevice"},
    };
    std::uint8_t fill = 0x30;
    for (const transfer_case& c : cases) {
        SCOPED_TRACE(std::string(c.board < 0 ? "slider" : "board " + std::to_string(c.board)) + " result " +
                     std::to_string(c.result) + " with " + std::to_string(c.transferred) + " bytes");
        const std::size_t records_before = log_records().size();
        ++fill;
        ASSERT_EQ(sim_queue_bulk_result(c.result, c.transferred), 0);
        if (c.board < 0) {
            for (int n = 0; n < 93; ++n) slider[n] = static_cast<std::uint8_t>(fill + n);
            io.slider_set_leds(slider);
            model_slider(model, slider, variant());
        } else {
            board[150 + 30 * c.board] = fill, board[151 + 30 * c.board] = static_cast<std::uint8_t>(fill + 1);
            io.led_set_colors(static_cast<std::uint8_t>(c.board), board);
            model_board(model, c.board, board);
        }
        expect_last_packet(model, open.handle);
        std::vector<std::string> records = log_records();
        if (c.record) {
            ASSERT_EQ(records.size(), records_before + 1) << records_text();
            EXPECT_EQ(records.back(), error_prefix + c.record);
        } else {
            EXPECT_EQ(records.size(), records_before) << records_text();
        }
    }
    // The colours of the failed calls are in the next packet.
    io.led_set_colors(0, board);
    expect_last_packet(model, open.handle);
    EXPECT_EQ(sim_misuse_count(), 0u);
}
INSTANTIATE_TEST_SUITE_P(Variants, DeviceIo, every_variant(), variant_name);
