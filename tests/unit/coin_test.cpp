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

namespace {

// Threads that sample the coin key together, in rounds: each round lets
// every thread through a gate at once, and each then takes its samples.
struct sampling_threads {
    static constexpr int count = 8;
    std::atomic<int> round{0};
    std::atomic<int> finished{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> key_down{false};
    int samples_per_round = 1;
    std::vector<std::thread> threads;

    sampling_threads() {
        for (int t = 0; t < count; ++t)
            threads.emplace_back([this] {
                for (int seen = 0;;) {
                    while (round.load() == seen && !stop) std::this_thread::yield();
                    if (stop) return;
                    seen = round.load();
                    for (int k = 0; k < samples_per_round; ++k) count_coin(key_down.load());
                    ++finished;
                }
            });
    }
    ~sampling_threads() {
        stop = true;
        for (std::thread& t : threads) t.join();
    }
    // One round with the key held down or up; returns when every thread
    // has taken its samples.
    void run_round(bool down) {
        key_down = down;
        finished = 0;
        ++round;
        while (finished.load() != count) std::this_thread::yield();
    }
};

}  // namespace

TEST(CoinCounter, ConcurrentPressesLoseNoCount) {
    // Held presses: eight threads see the key down at the same moment and
    // sample it many times; one press is one coin, however many threads
    // see it. A flag that is tested and then set apart counts more.
    count_coin(false);
    int held_not_counted_once = 0;
    constexpr int held_presses = 2000;
    {
        sampling_threads samplers;
        samplers.samples_per_round = 4;
        for (int press = 0; press < held_presses; ++press) {
            const std::uint16_t before = count_coin(false);
            samplers.run_round(true);
            samplers.run_round(false);
            if (count_coin(false) != static_cast<std::uint16_t>(before + 1)) ++held_not_counted_once;
        }
    }
    EXPECT_EQ(held_not_counted_once, 0) << "of " << held_presses << " held presses";

    // Free-running threads that press and release: presses may overlap, so
    // only bounds hold for the count. But the total never falls for any
    // thread, and the last total is the highest any thread was given: an
    // add that loads and stores apart loses coins and hands out falling
    // totals.
    const std::uint16_t before = count_coin(false);
    constexpr int threads = 8, presses = 2000;
    std::atomic<int> falling_totals{0};
    std::atomic<unsigned> highest{before};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            std::uint16_t last = before;
            for (int i = 0; i < 2 * presses; ++i) {
                const std::uint16_t total = count_coin(i % 2 == 0);
                if (static_cast<std::int16_t>(total - last) < 0) ++falling_totals;
                last = total;
                unsigned seen = highest.load();
                while (static_cast<std::int16_t>(total - seen) > 0 && !highest.compare_exchange_weak(seen, total)) {
                }
            }
        });
    for (auto& w : workers) w.join();
    const std::uint16_t after = count_coin(false);
    const int added = static_cast<std::uint16_t>(after - before);
    EXPECT_GE(added, presses);
    EXPECT_LE(added, threads * presses);
    EXPECT_EQ(falling_totals.load(), 0);
    EXPECT_EQ(after, static_cast<std::uint16_t>(highest.load()));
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
