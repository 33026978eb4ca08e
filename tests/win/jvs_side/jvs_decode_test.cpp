// chuni_io_jvs_poll through the real x64 DLLs: report bytes written into the
// shared block by the test, the operator-button byte and the beam byte that
// the poll writes over the host's bytes. The cases are each variant's
// (tests/variants).
#include "jvs_test_support.h"

using namespace jvs_test;

class JvsPollDecode : public jvs_scenario {};

TEST_P(JvsPollDecode, ReportBytesInTheBlockReachThePoll) {
    RUN_IN_OWN_PROCESS();
    ASSERT_EQ(io.jvs_init(), 0);
    block_view block;
    ASSERT_TRUE(block.is_open());
    const std::vector<variant_reports::poll_case>& cases = variant_reports::tests_of(variant).poll_cases;
    ASSERT_FALSE(cases.empty()) << "no poll cases for this variant";
    for (const variant_reports::poll_case& c : cases) {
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

INSTANTIATE_TEST_SUITE_P(Variants, JvsPollDecode, every_variant(), variant_name);
