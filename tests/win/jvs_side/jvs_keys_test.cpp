// The test, service and coin keys through the real x64 DLLs, pressed with
// SendInput: the default digit keys, custom codes from .\segatools.ini read
// once by the first request that needs them, and the coin counter's edges.
#include <fstream>
#include <span>
#include <vector>

#include "jvs_test_support.h"

using namespace jvs_test;

namespace {

void write_segatools_ini(const std::string& text) {
    std::ofstream file("segatools.ini", std::ios::binary | std::ios::trunc);
    file << text;
}

std::string io3_section(int test, int service, int coin) {
    return "[vfs]\r\namfs=amfs\r\n\r\n[io3]\r\ntest=" + std::to_string(test) + "\r\nservice=" +
           std::to_string(service) + "\r\ncoin=" + std::to_string(coin) + "\r\n\r\n[slider]\r\nenable=1\r\n";
}

struct key_case {
    const char* name;
    WORD key;
    std::uint8_t buttons;  // the poll's operator-button byte while the key is held
    int coins;             // coins counted by one read while it is held
};

// Holds each key over one poll and one coin read on a zero block.
void expect_keys(host::chuni_io& io, std::span<const key_case> cases) {
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_keys({c.key});
        std::uint16_t before = 0;
        io.jvs_read_coin_counter(&before);
        press(c.key);
        std::uint8_t buttons = 0xEE, beams = 0xEE;
        io.jvs_poll(&buttons, &beams);
        std::uint16_t after = 0;
        io.jvs_read_coin_counter(&after);
        release(c.key);
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(beams, 0x00);
        EXPECT_EQ(static_cast<std::uint16_t>(after - before), c.coins);
        io.jvs_poll(&buttons, &beams);
        EXPECT_EQ(buttons, 0x00) << "after release";
    }
}

}  // namespace

class JvsKeys : public jvs_scenario {};

TEST_P(JvsKeys, DefaultDigitKeysAndCoinEdges) {
    RUN_IN_OWN_PROCESS();
    ASSERT_FALSE(test_support::file_exists(L"segatools.ini"));
    ASSERT_EQ(io.jvs_init(), 0);
    block_view block;
    ASSERT_TRUE(block.is_open());

    const key_case defaults[] = {
        {"digit 1: test", 0x31, 0x01, 0},
        {"digit 2: service", 0x32, 0x02, 0},
        {"digit 3: coin", 0x33, 0x00, 1},
        {"digit 4", 0x34, 0x00, 0},
        {"keypad 1", VK_NUMPAD1, 0x00, 0},
        {"keypad 3", VK_NUMPAD3, 0x00, 0},
    };
    expect_keys(io, defaults);

    // Keys and report inputs together: a bit that both set is set once, and
    // the beam byte takes no key.
    // Every variant has these in byte 3.
    const std::uint8_t test_input = layout->test.mask;
    const std::uint8_t service_input = layout->service.mask;
    const std::uint8_t four_beams =  // beams 0 to 3
        static_cast<std::uint8_t>(layout->beams[0].mask | layout->beams[1].mask | layout->beams[2].mask | layout->beams[3].mask);
    struct overlap_case {
        const char* name;
        std::uint8_t byte3;
        std::vector<WORD> keys;
        std::uint8_t buttons;
        std::uint8_t beams;
    };
    const overlap_case overlaps[] = {
        {"test key and test input", test_input, {default_test_key}, 0x01, 0x00},
        {"service key and service input", service_input, {default_service_key}, 0x02, 0x00},
        {"test key and service input", service_input, {default_test_key}, 0x03, 0x00},
        {"both keys, both inputs, four beams", static_cast<std::uint8_t>(test_input | service_input | four_beams),
         {default_test_key, default_service_key}, 0x03, 0x0F},
        {"both keys, four beams", four_beams, {default_test_key, default_service_key}, 0x03, 0x0F},
    };
    for (const overlap_case& c : overlaps) {
        SCOPED_TRACE(c.name);
        block.bytes[3] = c.byte3;
        for (WORD key : c.keys) press(key);
        std::uint8_t buttons = 0xEE, beams = 0xEE;
        io.jvs_poll(&buttons, &beams);
        for (WORD key : c.keys) release(key);
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(beams, c.beams);
    }
    block.bytes[3] = 0;

    // A held coin key counts once however many reads see it; a read with
    // the key up reports the total unchanged and re-arms the edge.
    std::uint16_t total = coin_total();
    for (int reads : {4, 5}) {
        SCOPED_TRACE(std::to_string(reads) + " reads while held");
        press(default_coin_key);
        for (int i = 0; i < reads; ++i) EXPECT_EQ(coin_total(), total + 1) << "read " << i + 1;
        release(default_coin_key);
        EXPECT_EQ(coin_total(), total + 1);
        ++total;
    }

    // A press and release between two reads is seen only through the
    // "pressed since the previous query" bit, and counts once.
    for (int presses = 0; presses < 2; ++presses) {
        tap(default_coin_key);
        EXPECT_EQ(coin_total(), total + 1);
        EXPECT_EQ(coin_total(), total + 1);
        ++total;
    }
}

// The bindings are read by the first poll in the runs of odd variant
// numbers and by the first coin read in the others.
TEST_P(JvsKeys, CustomCodesReadOnceByTheFirstRequest) {
    RUN_IN_OWN_PROCESS();
    const bool first_request_is_poll = variant % 2 == 1;
    // F1, F2, F3 when the process starts; T, S, C from before the first
    // request on; Z, X, V after it.
    write_segatools_ini(io3_section(VK_F1, VK_F2, VK_F3));
    reset_keys({VK_F1, VK_F2, VK_F3, 'T', 'S', 'C', 'Z', 'X', 'V'});

    // None of these needs a key code: a poll and a coin read before init,
    // init itself, polls with a null pointer, a coin read with a null pointer.
    std::uint8_t buttons = 0, beams = 0;
    std::uint16_t total = 0;
    io.jvs_poll(&buttons, &beams);
    io.jvs_read_coin_counter(&total);
    ASSERT_EQ(io.jvs_init(), 0);
    io.jvs_poll(&buttons, nullptr);
    io.jvs_poll(nullptr, &beams);
    io.jvs_read_coin_counter(nullptr);

    write_segatools_ini(io3_section('T', 'S', 'C'));
    // The first request reads the file, with no key pressed.
    if (first_request_is_poll)
        io.jvs_poll(&buttons, &beams);
    else
        io.jvs_read_coin_counter(&total);
    write_segatools_ini(io3_section('Z', 'X', 'V'));

    const key_case keys[] = {
        {"T: test", 'T', 0x01, 0},
        {"S: service", 'S', 0x02, 0},
        {"C: coin", 'C', 0x00, 1},
        {"digit 1, the default test key", default_test_key, 0x00, 0},
        {"digit 2, the default service key", default_service_key, 0x00, 0},
        {"digit 3, the default coin key", default_coin_key, 0x00, 0},
        {"F1, test when the process started", VK_F1, 0x00, 0},
        {"F3, coin when the process started", VK_F3, 0x00, 0},
        {"Z, test in the file edited after the first request", 'Z', 0x00, 0},
        {"V, coin in the file edited after the first request", 'V', 0x00, 0},
    };
    expect_keys(io, keys);
    for (WORD key : {'T', 'S', 'C'}) release(key);
}

TEST_P(JvsKeys, CounterWrapsFrom65535ToZero) {
    RUN_IN_OWN_PROCESS();
    ASSERT_EQ(io.jvs_init(), 0);
    ASSERT_EQ(coin_total(), 0);
    // One press per coin up to 65535: a tap, a read that counts it, a read
    // that sees the key up.
    unsigned wrong_totals = 0;
    for (unsigned coin = 1; coin <= 65535; ++coin) {
        tap(default_coin_key);
        if (coin_total() != coin) ++wrong_totals;
        coin_total();
    }
    EXPECT_EQ(wrong_totals, 0u);
    ASSERT_EQ(coin_total(), 65535);
    tap(default_coin_key);
    EXPECT_EQ(coin_total(), 0);
    EXPECT_EQ(coin_total(), 0);
    press(default_coin_key);
    EXPECT_EQ(coin_total(), 1);
    release(default_coin_key);
}

INSTANTIATE_TEST_SUITE_P(Variants, JvsKeys, every_variant(), variant_name);
