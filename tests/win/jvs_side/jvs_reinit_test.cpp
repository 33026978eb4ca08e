// chuni_io_jvs_init again while other host threads poll: every view mapped
// so far stays mapped, so the polls go on reading the block, and the process
// holds no more than after the first init.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "jvs_test_support.h"

using namespace jvs_test;

namespace {

class JvsReinit : public jvs_scenario {};

// The base addresses of the views of mapped files in this process.
std::vector<const void*> mapped_views() {
    std::vector<const void*> views;
    MEMORY_BASIC_INFORMATION info;
    const char* address = nullptr;
    while (VirtualQuery(address, &info, sizeof info) == sizeof info) {
        if (info.Type == MEM_MAPPED && info.BaseAddress == info.AllocationBase) views.push_back(info.BaseAddress);
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return views;
}

bool wait_until(const std::function<bool()>& condition) {
    const ULONGLONG give_up = GetTickCount64() + 10000;
    while (!condition())
        if (GetTickCount64() > give_up) return false;
    return true;
}

struct poller {
    std::atomic<unsigned long long> polls{0};
    std::atomic<unsigned long long> wrong{0};
};

TEST_P(JvsReinit, InitBesideRunningPollsKeepsTheirBlockMapped) {
    RUN_IN_OWN_PROCESS();
    ASSERT_EQ(io.jvs_init(), 0);
    block_view block;
    ASSERT_TRUE(block.is_open());
    const variant_reports::report_bit& beam = layout->beams[2];
    block.bytes[beam.byte] = beam.mask;
    const std::uint8_t expected_beams = 0x04;
    const std::vector<const void*> views = mapped_views();

    std::atomic<bool> stop{false};
    std::vector<poller> pollers(2);
    std::vector<std::thread> threads;
    for (poller& p : pollers)
        threads.emplace_back([&] {
            while (!stop) {
                std::uint8_t buttons = 0xEE, beams = 0xEE;
                io.jvs_poll(&buttons, &beams);
                if (buttons != 0 || beams != expected_beams) ++p.wrong;
                ++p.polls;
            }
        });
    struct joined {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~joined() {
            stop = true;
            for (std::thread& t : threads) t.join();
        }
    } join_at_end{stop, threads};
    ASSERT_TRUE(wait_until([&] { return pollers[0].polls > 0 && pollers[1].polls > 0; }));
    const int handles_open = handle_count();

    // Inits until each poller has polled through many of them; a view
    // unmapped under a poll ends the process here.
    int inits = 0, failed_inits = 0;
    const auto polled_enough = [&] {
        for (const poller& p : pollers)
            if (p.polls < 20000) return false;
        return true;
    };
    while (inits < 2000 || !polled_enough()) {
        if (io.jvs_init() != 0) ++failed_inits;
        ++inits;
    }

    EXPECT_EQ(failed_inits, 0);
    const std::vector<const void*> views_now = mapped_views();
    for (const void* view : views)
        EXPECT_NE(std::find(views_now.begin(), views_now.end(), view), views_now.end())
            << "the view at " << view << " was unmapped";
    EXPECT_EQ(views_now.size(), views.size());
    EXPECT_EQ(handle_count(), handles_open);
    for (const poller& p : pollers) EXPECT_EQ(p.wrong.load(), 0u) << "of " << p.polls.load() << " polls";
}

INSTANTIATE_TEST_SUITE_P(Variants, JvsReinit, every_variant(), variant_name);

}  // namespace
