// Decoders, LED fills and the LED transfer of one backend. The same source
// builds one binary per protocol variant: SLIDEBRIDGE_VARIANT picks the
// variant's expectations (tests/variants).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backends/backend.h"
#include "fake_usb.h"
#include "variant_reports.h"

namespace slidebridge {
namespace {

using cells_t = std::array<std::uint8_t, slider_cells>;
using bytes = std::vector<std::uint8_t>;

// The report item that feeds each host cell, written out: the host counts
// the item pairs from the slider's other end.
constexpr std::array<std::size_t, slider_cells> item_of_host_cell = {
    30, 31, 28, 29, 26, 27, 24, 25, 22, 23, 20, 21, 18, 19, 16, 17,
    14, 15, 12, 13, 10, 11, 8,  9,  6,  7,  4,  5,  2,  3,  0,  1,
};

const variant_reports::variant_tests& expected = variant_reports::tests_of(SLIDEBRIDGE_VARIANT);
const variant_reports::layout& layout = expected.report_layout;
const std::size_t expected_report_size = variant_reports::report_length(SLIDEBRIDGE_VARIANT);
// Report byte that carries item i.
std::size_t byte_of_item(std::size_t item) { return variant_reports::item_byte(layout, item); }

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

cells_t cells_with(std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
    cells_t cells{};
    for (auto [cell, value] : set)
        cells[cell] = value;
    return cells;
}

TEST(Backend, ReportSizeIsTheVariantsReportLength) { EXPECT_EQ(report_size, expected_report_size); }

TEST(SliderDecode, ZeroReportGivesZeroCells) {
    EXPECT_EQ(decode(bytes(expected_report_size, 0)), variant_reports::all_cells(0));
    const jvs_inputs inputs = decode_jvs(bytes(expected_report_size, 0));
    EXPECT_EQ(inputs.buttons, 0);
    EXPECT_EQ(inputs.beams, 0);
}

// Every item on its own lands in exactly its cell.
TEST(SliderDecode, EachItemReachesItsCell) {
    for (std::size_t cell = 0; cell < slider_cells; ++cell) {
        const std::size_t item = item_of_host_cell[cell];
        bytes report(expected_report_size, 0);
        const std::uint8_t pressure = static_cast<std::uint8_t>(0x40 + item);
        variant_reports::set_item(layout, report.data(), item, pressure);
        const std::uint8_t value = variant_reports::cell_value(layout, pressure);
        EXPECT_EQ(decode(report), cells_with({{cell, value}})) << "item " << item;
    }
}

// The variant's examples: a report (all other bytes 0) and the cells the
// host sees, then whole reports.
TEST(SliderDecode, VariantExamples) {
    ASSERT_FALSE(expected.slider_examples.empty()) << "no slider examples for this variant";
    for (const variant_reports::slider_example& e : expected.slider_examples) {
        bytes report(expected_report_size, 0);
        for (auto [index, value] : e.report)
            report[index] = value;
        cells_t cells{};
        for (auto [cell, value] : e.cells)
            cells[cell] = value;
        EXPECT_EQ(decode(report), cells) << e.name;
    }
    for (const variant_reports::whole_report_example& e : expected.whole_report_examples)
        EXPECT_EQ(decode(e.report), e.cells) << e.name;
}

// The variant's JVS bytes: the listed bytes set, every other byte 0x00 and
// then 0xFF, and the buttons and beams they give.
TEST(JvsDecode, ButtonAndBeamBits) {
    ASSERT_FALSE(expected.jvs_examples.empty()) << "no JVS examples for this variant";
    for (const variant_reports::jvs_example& e : expected.jvs_examples) {
        for (std::uint8_t noise : {0x00, 0xFF}) {
            // The bytes not listed carry nothing for the JVS side.
            bytes report(expected_report_size, noise);
            std::string listed;
            for (auto [index, value] : e.report) {
                report[index] = value;
                listed += " b" + std::to_string(index) + " " + std::to_string(value);
            }
            const jvs_inputs inputs = decode_jvs(report);
            EXPECT_EQ(inputs.buttons, e.buttons) << listed << " noise " << +noise;
            EXPECT_EQ(inputs.beams, e.beams) << listed << " noise " << +noise;
        }
    }
}

// Every bit the layout names gives its button or beam alone.
TEST(JvsDecode, EachLayoutBitGivesItsInput) {
    const auto decoded_with = [](variant_reports::report_bit bit) {
        bytes report(expected_report_size, 0);
        variant_reports::set_bit(report.data(), bit);
        return decode_jvs(report);
    };
    EXPECT_EQ(decoded_with(layout.test).buttons, 0x01);
    EXPECT_EQ(decoded_with(layout.service).buttons, 0x02);
    for (std::size_t beam = 0; beam < 6; ++beam) {
        const jvs_inputs inputs = decoded_with(layout.beams[beam]);
        EXPECT_EQ(inputs.beams, 1u << beam) << "beam " << beam;
        EXPECT_EQ(inputs.buttons, 0) << "beam " << beam;
    }
}

// A full report with every item non-zero, and byte 3 all ones.
bytes full_report() {
    bytes report(expected_report_size, 0xFF);
    if (layout.items == variant_reports::slider_items::pressure_bytes)
        for (std::size_t i = 0; i < slider_cells; ++i)
            report[byte_of_item(i)] = static_cast<std::uint8_t>(0x60 + i);
    return report;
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
        // The buttons and beams whose byte lies inside the block.
        std::uint8_t buttons = 0;
        if (layout.test.byte < length) buttons |= 0x01;
        if (layout.service.byte < length) buttons |= 0x02;
        std::uint8_t beams = 0;
        for (std::size_t beam = 0; beam < 6; ++beam)
            if (layout.beams[beam].byte < length) beams |= static_cast<std::uint8_t>(1u << beam);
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
    // Each group in the variant's colour order.
    const auto* order = layout.slider_colour_order;
    const bytes first_groups = {head[order[0]],     head[order[1]],     head[order[2]],
                                head[3 + order[0]], head[3 + order[1]], head[3 + order[2]]};
    const bytes last_group = {host[90 + order[0]], host[90 + order[1]], host[90 + order[2]]};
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
