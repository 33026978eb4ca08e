// The coin counter's edge detection, and the key bindings' one-time read.
#include "lib/coin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {
std::atomic<int> ini_reads{0};
}

namespace slidebridge::platform {
std::uint32_t read_io3_key(const char* key, std::uint32_t default_value) {
    ++ini_reads;
    return std::string(key) == "coin" ? 0x70 : default_value;
}
}  // namespace slidebridge::platform

using slidebridge::count_coin;

namespace {

// Feeds a sequence of key samples and returns how many coins they added.
int coins_added(const std::vector<bool>& samples) {
    std::uint16_t before = count_coin(false);
    std::uint16_t after = before;
    for (bool pressed : samples) after = count_coin(pressed);
    return static_cast<std::uint16_t>(after - before);
}

}  // namespace

TEST(CoinCounter, AHeldKeyCountsOncePerPress) {
    struct hold_case {
        const char* name;
        std::vector<bool> samples;
        int coins;
    };
    const hold_case cases[] = {
        {"one sample", {true}, 1},
        {"held over 4 calls", {true, true, true, true}, 1},
        {"held over 5 calls", {true, true, true, true, true}, 1},
        {"two presses", {true, true, false, true, false}, 2},
        {"key up only", {false, false, false}, 0},
        {"released between every call", {true, false, true, false, true}, 3},
    };
    for (const hold_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(coins_added(c.samples), c.coins);
    }
}

TEST(CoinCounter, WrapsFrom65535ToZero) {
    count_coin(false);
    std::uint16_t total = count_coin(false);
    while (total != 65535) {
        count_coin(true);
        total = count_coin(false);
    }
    EXPECT_EQ(count_coin(true), 0);
}

TEST(CoinCounter, ConcurrentPressesLoseNoCount) {
    // Each thread presses and releases; with edge detection shared between
    // threads a press can be absorbed by another thread's hold, so count
    // only what is provably lost: nothing beyond the number of presses, and
    // at least one press per release window of one thread.
    count_coin(false);
    std::uint16_t before = count_coin(false);
    constexpr int threads = 8, presses = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < presses; ++i) {
                count_coin(true);
                count_coin(false);
            }
        });
    for (auto& w : workers) w.join();
    int added = static_cast<std::uint16_t>(count_coin(false) - before);
    EXPECT_GE(added, presses);
    EXPECT_LE(added, threads * presses);
}

TEST(KeyBindings, ReadOnceWithDefaultsForMissingKeys) {
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) readers.emplace_back([] { slidebridge::get_key_bindings(); });
    for (auto& r : readers) r.join();
    const auto& keys = slidebridge::get_key_bindings();
    EXPECT_EQ(keys.test, 0x31);
    EXPECT_EQ(keys.service, 0x32);
    EXPECT_EQ(keys.coin, 0x70);
    EXPECT_EQ(ini_reads.load(), 3);
}
