// chuni_io_jvs_poll through the real x64 DLLs: report bytes written into the
// shared block by the test, the operator-button byte and the beam byte that
// the poll writes over the host's bytes.
#include <span>

#include "jvs_test_support.h"

using namespace jvs_test;

namespace {

struct decode_case {
    const char* name;
    std::uint8_t byte3;
    std::uint8_t byte4;
    std::uint8_t every_other_byte;
    std::uint8_t buttons;
    std::uint8_t beams;
};

const decode_case v1_cases[] = {
    {"zero report", 0x00, 0x00, 0x00, 0x00, 0x00},
    {"byte 3 bits 4-7: four beams", 0xF0, 0x00, 0x00, 0x00, 0x0F},
    {"test and service", 0x0C, 0x00, 0x00, 0x03, 0x00},
    {"test alone", 0x08, 0x00, 0x00, 0x01, 0x00},
    {"service alone", 0x04, 0x00, 0x00, 0x02, 0x00},
    {"byte 3 bit 5: beam 0", 0x20, 0x00, 0x00, 0x00, 0x01},
    {"byte 3 bit 4: beam 1", 0x10, 0x00, 0x00, 0x00, 0x02},
    {"byte 3 bit 7: beam 2", 0x80, 0x00, 0x00, 0x00, 0x04},
    {"byte 3 bit 6: beam 3", 0x40, 0x00, 0x00, 0x00, 0x08},
    {"byte 4 bits 0-1: beams 4 and 5", 0x00, 0x03, 0x00, 0x00, 0x30},
    {"byte 4 bit 1: beam 4", 0x00, 0x02, 0x00, 0x00, 0x10},
    {"byte 4 bit 0: beam 5", 0x00, 0x01, 0x00, 0x00, 0x20},
    {"unread: bytes 0-2, byte 3 bits 0-1, touch bits, bytes 5-10", 0x03, 0xFC, 0xFF, 0x00, 0x00},
    {"every bit set", 0xFF, 0xFF, 0xFF, 0x03, 0x3F},
};

// Byte 4 is the first pressure byte in this variant.
const decode_case v2_cases[] = {
    {"zero report", 0x00, 0x00, 0x00, 0x00, 0x00},
    {"byte 3 all set", 0xFF, 0x00, 0x00, 0x03, 0x3F},
    {"test", 0x40, 0x00, 0x00, 0x01, 0x00},
    {"service", 0x80, 0x00, 0x00, 0x02, 0x00},
    {"beams 0 and 5", 0x21, 0x00, 0x00, 0x00, 0x21},
    {"beams 1 to 4", 0x1E, 0x00, 0x00, 0x00, 0x1E},
    {"unread: bytes 0-2 and every pressure", 0x00, 0xFF, 0xFF, 0x00, 0x00},
    {"every bit set", 0xFF, 0xFF, 0xFF, 0x03, 0x3F},
};

struct variant_cases {
    int variant;
    std::span<const decode_case> cases;
};
const variant_cases cases[] = {{1, v1_cases}, {2, v2_cases}};

std::span<const decode_case> cases_of(int variant) {
    for (const variant_cases& c : cases)
        if (c.variant == variant) return c.cases;
    ADD_FAILURE() << "no decode cases for variant " << variant;
    return {};
}

}  // namespace

class JvsDecode : public jvs_scenario {};

TEST_P(JvsDecode, ReportBytesInTheBlockReachThePoll) {
    RUN_IN_OWN_PROCESS();
    ASSERT_EQ(io.jvs_init(), 0);
    block_view block;
    ASSERT_TRUE(block.is_open());
    for (const decode_case& c : cases_of(variant)) {
        SCOPED_TRACE(c.name);
        block.fill(c.every_other_byte, report_size);
        block.bytes[3] = c.byte3;
        block.bytes[4] = c.byte4;
        // Both bytes are written whole, over whatever the host held.
        std::uint8_t buttons = 0xEE, beams = 0xEE;
        io.jvs_poll(&buttons, &beams);
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(beams, c.beams);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, JvsDecode, every_variant(), variant_name);
