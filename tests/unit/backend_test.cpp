// Decoders, LED fills and the LED transfer of one backend. The same source
// builds one binary per protocol variant: TASOLLER_V1 or TASOLLER_V2 picks
// the expectations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "backends/backend.h"
#include "fake_usb.h"

#if defined(TASOLLER_V1) == defined(TASOLLER_V2)
#error "define exactly one of TASOLLER_V1 and TASOLLER_V2"
#endif

namespace slidebridge {
namespace {

using cells_t = std::array<std::uint8_t, slider_cells>;
using bytes = std::vector<std::uint8_t>;

// The report item that feeds each host cell, as the controller documents it.
constexpr std::array<std::size_t, slider_cells> item_of_host_cell = {
    30, 31, 28, 29, 26, 27, 24, 25, 22, 23, 20, 21, 18, 19, 16, 17,
    14, 15, 12, 13, 10, 11, 8,  9,  6,  7,  4,  5,  2,  3,  0,  1,
};

#if defined(TASOLLER_V1)
constexpr std::size_t expected_report_size = 11;
// Report byte that carries item i.
constexpr std::size_t byte_of_item(std::size_t item) { return (34 + item) / 8; }
#else
constexpr std::size_t expected_report_size = 36;
constexpr std::size_t byte_of_item(std::size_t item) { return 4 + item; }
#endif

// Decodes from a heap copy of exactly the given bytes, so ASan reports any
// read past the end. The output starts as garbage: every cell must be written.
cells_t decode(const bytes& report) {
    auto block = std::make_unique<std::uint8_t[]>(report.size());
    std::copy(report.begin(), report.end(), block.get());
    cells_t cells;
    cells.fill(0xAA);
    decode_slider(block.get(), report.size(), cells.data());
    return cells;
}

jvs_inputs decode_jvs(const bytes& report) {
    auto block = std::make_unique<std::uint8_t[]>(report.size());
    std::copy(report.begin(), report.end(), block.get());
    return decode_jvs_inputs(block.get(), report.size());
}

bytes report_with(std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
    bytes report(expected_report_size, 0);
    for (auto [index, value] : set)
        report[index] = value;
    return report;
}

cells_t cells_with(std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
    cells_t cells{};
    for (auto [cell, value] : set)
        cells[cell] = value;
    return cells;
}

cells_t all_cells(std::uint8_t value) {
    cells_t cells;
    cells.fill(value);
    return cells;
}

TEST(Backend, ReportSizeIsTheVariantsReportLength) { EXPECT_EQ(report_size, expected_report_size); }

TEST(SliderDecode, ZeroReportGivesZeroCells) {
    EXPECT_EQ(decode(bytes(expected_report_size, 0)), all_cells(0));
    const jvs_inputs inputs = decode_jvs(bytes(expected_report_size, 0));
    EXPECT_EQ(inputs.buttons, 0);
    EXPECT_EQ(inputs.beams, 0);
}

// Every item on its own lands in exactly its documented cell.
TEST(SliderDecode, EachItemReachesItsCell) {
    for (std::size_t cell = 0; cell < slider_cells; ++cell) {
        const std::size_t item = item_of_host_cell[cell];
        bytes report(expected_report_size, 0);
#if defined(TASOLLER_V1)
        report[byte_of_item(item)] = static_cast<std::uint8_t>(1u << ((34 + item) % 8));
        const std::uint8_t value = 255;
#else
        const std::uint8_t value = static_cast<std::uint8_t>(0x40 + item);
        report[byte_of_item(item)] = value;
#endif
        EXPECT_EQ(decode(report), cells_with({{cell, value}})) << "item " << item;
    }
}

#if defined(TASOLLER_V1)

TEST(SliderDecode, TouchBitExamples) {
    struct example {
        const char* name;
        bytes report;
        cells_t cells;
    };
    const example examples[] = {
        {"byte 4 bit 2", report_with({{4, 0x04}}), cells_with({{30, 255}})},
        {"byte 8 bit 1", report_with({{8, 0x02}}), cells_with({{1, 255}})},
        {"byte 7 bit 6", report_with({{7, 0x40}}), cells_with({{2, 255}})},
        {"all touch bits", report_with({{4, 0xFF}, {5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {8, 0x03}}), all_cells(255)},
        {"byte 8 above the touch bits", report_with({{8, 0xFC}}), all_cells(0)},
        {"beam bits of byte 4", report_with({{4, 0x03}}), all_cells(0)},
        {"bytes the slider ignores",
         report_with({{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {8, 0xFC}, {9, 0xFF}, {10, 0xFF}}), all_cells(0)},
        {"touches among ignored bytes",
         report_with({{0, 0xFF}, {3, 0xFF}, {4, 0x07}, {8, 0xFE}, {9, 0xFF}, {10, 0xFF}}),
         cells_with({{30, 255}, {1, 255}})},
    };
    for (const example& e : examples)
        EXPECT_EQ(decode(e.report), e.cells) << e.name;
}

TEST(JvsDecode, ButtonAndBeamBits) {
    struct example {
        std::uint8_t b3, b4, buttons, beams;
    };
    const example examples[] = {
        {0xF0, 0x00, 0x00, 0x0F}, {0x0C, 0x00, 0x03, 0x00}, {0x08, 0x00, 0x01, 0x00}, {0x04, 0x00, 0x02, 0x00},
        {0x20, 0x00, 0x00, 0x01}, {0x10, 0x00, 0x00, 0x02}, {0x80, 0x00, 0x00, 0x04}, {0x40, 0x00, 0x00, 0x08},
        {0x00, 0x02, 0x00, 0x10}, {0x00, 0x01, 0x00, 0x20}, {0x00, 0x03, 0x00, 0x30}, {0x03, 0x00, 0x00, 0x00},
        {0x00, 0xFC, 0x00, 0x00}, {0xFF, 0xFF, 0x03, 0x3F},
    };
    for (const example& e : examples) {
        for (std::uint8_t noise : {0x00, 0xFF}) {
            // Bytes 0 to 2, 5 to 10 carry nothing for the JVS side.
            bytes report(expected_report_size, noise);
            report[3] = e.b3;
            report[4] = e.b4;
            const jvs_inputs inputs = decode_jvs(report);
            EXPECT_EQ(inputs.buttons, e.buttons) << std::hex << "b3 " << +e.b3 << " b4 " << +e.b4;
            EXPECT_EQ(inputs.beams, e.beams) << std::hex << "b3 " << +e.b3 << " b4 " << +e.b4;
        }
    }
}

#else  // TASOLLER_V2

TEST(SliderDecode, PressureExamples) {
    bytes counting(expected_report_size, 0);
    for (std::size_t n = 4; n < expected_report_size; ++n)
        counting[n] = static_cast<std::uint8_t>(n);
    const cells_t counted = {34, 35, 32, 33, 30, 31, 28, 29, 26, 27, 24, 25, 22, 23, 20, 21,
                             18, 19, 16, 17, 14, 15, 12, 13, 10, 11, 8,  9,  6,  7,  4,  5};
    EXPECT_EQ(decode(counting), counted);

    EXPECT_EQ(decode(report_with({{4, 0x80}})), cells_with({{30, 0x80}}));
    EXPECT_EQ(decode(report_with({{35, 0x01}})), cells_with({{1, 0x01}}));
    EXPECT_EQ(decode(report_with({{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}})), all_cells(0));
    EXPECT_EQ(decode(bytes(expected_report_size, 0xFF)), all_cells(0xFF));
}

TEST(JvsDecode, ButtonAndBeamBits) {
    struct example {
        std::uint8_t b3, buttons, beams;
    };
    const example examples[] = {
        {0xFF, 0x03, 0x3F}, {0x40, 0x01, 0x00}, {0x80, 0x02, 0x00}, {0x21, 0x00, 0x21}, {0x00, 0x00, 0x00},
    };
    for (const example& e : examples) {
        for (std::uint8_t noise : {0x00, 0xFF}) {
            // Bytes 0 to 2 and the pressure bytes carry nothing for the JVS side.
            bytes report(expected_report_size, noise);
            report[3] = e.b3;
            const jvs_inputs inputs = decode_jvs(report);
            EXPECT_EQ(inputs.buttons, e.buttons) << std::hex << "b3 " << +e.b3;
            EXPECT_EQ(inputs.beams, e.beams) << std::hex << "b3 " << +e.b3;
        }
    }
}

#endif

// A full report with every item non-zero, and byte 3 all ones.
bytes full_report() {
#if defined(TASOLLER_V1)
    return bytes(expected_report_size, 0xFF);
#else
    bytes report(expected_report_size, 0xFF);
    for (std::size_t i = 0; i < slider_cells; ++i)
        report[byte_of_item(i)] = static_cast<std::uint8_t>(0x60 + i);
    return report;
#endif
}

// A block cut short keeps the cells of the items inside it and nothing past
// its end is read (the copy is exactly the given length).
TEST(SliderDecode, ShortBlockKeepsOnlyItemsInside) {
    const bytes full = full_report();
    const cells_t full_cells = decode(full);
    for (std::size_t length = 0; length <= expected_report_size; ++length) {
        cells_t expected{};
        for (std::size_t cell = 0; cell < slider_cells; ++cell)
            if (byte_of_item(item_of_host_cell[cell]) < length)
                expected[cell] = full_cells[cell];
        EXPECT_EQ(decode(bytes(full.begin(), full.begin() + length)), expected) << "length " << length;
    }
}

TEST(JvsDecode, ShortBlockCountsMissingBytesAsZero) {
    const bytes full = full_report();
    for (std::size_t length = 0; length <= expected_report_size; ++length) {
        const jvs_inputs inputs = decode_jvs(bytes(full.begin(), full.begin() + length));
        const std::uint8_t buttons = length > 3 ? 0x03 : 0x00;
#if defined(TASOLLER_V1)
        const std::uint8_t beams = length > 4 ? 0x3F : length > 3 ? 0x0F : 0x00;
#else
        const std::uint8_t beams = length > 3 ? 0x3F : 0x00;
#endif
        EXPECT_EQ(inputs.buttons, buttons) << "length " << length;
        EXPECT_EQ(inputs.beams, beams) << "length " << length;
    }
}

// An opened block reports a whole page; what lies past the report is ignored.
TEST(SliderDecode, PageSizedBlockDecodesLikeTheReport) {
    const bytes report = full_report();
    bytes page(4096, 0xFF);
    std::copy(report.begin(), report.end(), page.begin());
    EXPECT_EQ(decode(page), decode(report));
    const jvs_inputs from_page = decode_jvs(page);
    const jvs_inputs from_report = decode_jvs(report);
    EXPECT_EQ(from_page.buttons, from_report.buttons);
    EXPECT_EQ(from_page.beams, from_report.beams);
}

// ---- LED packet ------------------------------------------------------------

constexpr std::uint8_t untouched = 0x5A;

using packet_t = std::array<std::uint8_t, led_packet_size>;

packet_t untouched_packet() {
    packet_t packet;
    packet.fill(untouched);
    return packet;
}

// Packet bytes [from, to) are all `untouched`.
::testing::AssertionResult untouched_between(const packet_t& packet, std::size_t from, std::size_t to) {
    for (std::size_t n = from; n < to; ++n)
        if (packet[n] != untouched)
            return ::testing::AssertionFailure() << "packet byte " << n << " changed to " << +packet[n];
    return ::testing::AssertionSuccess();
}

TEST(LedPacket, HeaderIsBLZero) {
    packet_t packet = untouched_packet();
    init_led_packet(packet.data());
    EXPECT_EQ(packet[0], 0x42);
    EXPECT_EQ(packet[1], 0x4C);
    EXPECT_EQ(packet[2], 0x00);
    EXPECT_TRUE(untouched_between(packet, 3, led_packet_size));
}

// Runs fill_slider_leds on a heap copy of exactly the 93 bytes it may read.
packet_t fill_slider(const bytes& host) {
    auto data = std::make_unique<std::uint8_t[]>(93);
    std::copy(host.begin(), host.end(), data.get());
    packet_t packet = untouched_packet();
    fill_slider_leds(packet.data(), data.get());
    return packet;
}

TEST(LedPacket, SliderColourByteOrder) {
    bytes host(93, 0);
    const std::uint8_t head[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::copy(std::begin(head), std::end(head), host.begin());
    host[90] = 0xA0;
    host[91] = 0xB0;
    host[92] = 0xC0;
    const packet_t packet = fill_slider(host);
#if defined(TASOLLER_V1)
    const bytes first_groups = {0x33, 0x22, 0x11, 0x66, 0x55, 0x44};
    const bytes last_group = {0xC0, 0xB0, 0xA0};
#else
    const bytes first_groups = {0x22, 0x11, 0x33, 0x55, 0x44, 0x66};
    const bytes last_group = {0xB0, 0xA0, 0xC0};
#endif
    EXPECT_EQ(bytes(packet.begin() + 3, packet.begin() + 9), first_groups);
    EXPECT_EQ(bytes(packet.begin() + 93, packet.begin() + 96), last_group);
    EXPECT_TRUE(untouched_between(packet, 0, 3));
    EXPECT_TRUE(untouched_between(packet, 96, led_packet_size));
}

// Every host byte moves to exactly one packet byte of its own group.
TEST(LedPacket, SliderGroupsKeepHostPosition) {
    bytes host(93);
    for (std::size_t n = 0; n < host.size(); ++n)
        host[n] = static_cast<std::uint8_t>(n + 1);
    const packet_t packet = fill_slider(host);
    for (std::size_t k = 0; k < 31; ++k) {
        bytes group(packet.begin() + 3 + 3 * k, packet.begin() + 6 + 3 * k);
        std::sort(group.begin(), group.end());
        EXPECT_EQ(group, bytes(host.begin() + 3 * k, host.begin() + 3 * k + 3)) << "group " << k;
    }
}

struct board_case {
    std::uint8_t board;
    std::size_t colour;       // host offset of the board's colour
    std::size_t region;       // packet offset of the board's lights
    std::size_t other_start;  // the other board's region
};

TEST(LedPacket, BoardShowsOneSwappedColour) {
    for (const board_case b : {board_case{0, 150, 96, 168}, board_case{1, 180, 168, 96}}) {
        // Exactly as many host bytes as the fill may read.
        const std::size_t host_size = b.colour + 3;
        auto host = std::make_unique<std::uint8_t[]>(host_size);
        std::memset(host.get(), 0xEE, host_size);
        host[b.colour] = 0x11;
        host[b.colour + 1] = 0x22;
        host[b.colour + 2] = 0x33;
        packet_t packet = untouched_packet();
        ASSERT_TRUE(fill_board_leds(packet.data(), b.board, host.get()));
        for (std::size_t g = 0; g < 24; ++g) {
            const std::size_t at = b.region + 3 * g;
            EXPECT_EQ(bytes(packet.begin() + at, packet.begin() + at + 3), (bytes{0x22, 0x11, 0x33}))
                << "board " << +b.board << " group " << g;
        }
        EXPECT_TRUE(untouched_between(packet, 0, 96));
        EXPECT_TRUE(untouched_between(packet, b.other_start, b.other_start + 72));
    }
}

TEST(LedPacket, BoardTwoAndAboveChangeNothing) {
    // One host byte: a fill that read the colour would overrun it.
    auto host = std::make_unique<std::uint8_t[]>(1);
    host[0] = 0x77;
    for (std::uint8_t board : {2, 3, 255}) {
        packet_t packet = untouched_packet();
        EXPECT_FALSE(fill_board_leds(packet.data(), board, host.get())) << "board " << +board;
        EXPECT_TRUE(untouched_between(packet, 0, led_packet_size)) << "board " << +board;
    }
}

// ---- LED transfer ----------------------------------------------------------

class LedTransfer : public ::testing::Test {
protected:
    void SetUp() override { fake_usb::reset(); }

    static int send(const packet_t& packet) {
        return send_led_packet(packet.data(), fake_usb::fake_handle(), fake_usb::table);
    }
};

TEST_F(LedTransfer, SendsTheWholePacketToBulkEndpoint3) {
    packet_t packet;
    for (std::size_t n = 0; n < packet.size(); ++n)
        packet[n] = static_cast<std::uint8_t>(n * 7);
    fake_usb::bulk_transferred = 240;
    EXPECT_EQ(send(packet), 0);
    ASSERT_EQ(fake_usb::bulk_calls.size(), 1u);
    const fake_usb::bulk_call& call = fake_usb::bulk_calls[0];
    EXPECT_EQ(call.handle, fake_usb::fake_handle());
    EXPECT_EQ(call.endpoint, 0x03);
    EXPECT_EQ(call.length, 240);
    EXPECT_EQ(call.timeout_ms, 20u);
    EXPECT_EQ(call.data, bytes(packet.begin(), packet.end()));
}

TEST_F(LedTransfer, OutcomeOfEachResult) {
    struct outcome {
        int result, transferred, expected;
    };
    const outcome outcomes[] = {
        {usb_success, 240, 0},
        {usb_success, 0, 0},  // a partial or empty count is not checked
        {usb_error_timeout, 1, 0},
        {usb_error_timeout, 239, 0},
        {usb_error_timeout, 0, usb_error_timeout},
        {usb_error_interrupted, 5, 0},
        {usb_error_interrupted, 0, usb_error_interrupted},
        {usb_error_io, 240, usb_error_io},
        {usb_error_pipe, 10, usb_error_pipe},
        {usb_error_no_device, 0, usb_error_no_device},
        {usb_error_overflow, 240, usb_error_overflow},
        {usb_error_other, 0, usb_error_other},
    };
    const packet_t packet{};
    for (const outcome& o : outcomes) {
        fake_usb::reset();
        fake_usb::bulk_result = o.result;
        fake_usb::bulk_transferred = o.transferred;
        EXPECT_EQ(send(packet), o.expected)
            << "result " << o.result << " transferred " << o.transferred;
        EXPECT_EQ(fake_usb::bulk_calls.size(), 1u) << "no retry";
    }
}

}  // namespace
}  // namespace slidebridge
