// The x86 DLLs' input path against the simulated controller: touches from
// the input report to the host's slider callback, and the input thread's
// reads and how it judges them. Failing reads are in
// device_read_failures_test, the LED packets in device_leds_test, a stalled
// standard output in device_stalled_output_test. Each scenario runs in a
// process of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device_io_support.h"

using namespace device_test;

TEST_P(DeviceIo, TouchReachesTheHostCellWithinACycle) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"touch");
    ASSERT_NE(io.module, nullptr);
    ASSERT_EQ(io.slider_init(), 0);
    io.slider_start(recorder<0>);
    ASSERT_TRUE(wait_for([] { return callback_count(0) >= 5; }));

    struct touch_case {
        std::string name;
        std::vector<std::uint8_t> report;
        cells expected;
    };
    std::vector<touch_case> cases;
    // One item at a time; v2 pressures pass unchanged, 1 and 255 among them.
    for (int item = 0; item < 32; ++item) {
        touch_case c{"item " + std::to_string(item), std::vector<std::uint8_t>(report_length()), {}};
        std::uint8_t pressure = item == 31 ? 0xFF : static_cast<std::uint8_t>(1 + 8 * item);
        set_item(c.report, item, pressure);
        c.expected[static_cast<std::size_t>(cell_of_item(item))] = variant_reports::cell_value(layout(), pressure);
        cases.push_back(c);
    }
    // All items at once.
    touch_case all{"all items", std::vector<std::uint8_t>(report_length()), {}};
    for (int item = 0; item < 32; ++item) {
        std::uint8_t pressure = static_cast<std::uint8_t>(0x40 + item);
        set_item(all.report, item, pressure);
        all.expected[static_cast<std::size_t>(cell_of_item(item))] = variant_reports::cell_value(layout(), pressure);
    }
    cases.push_back(all);
    // Every bit that is not a touch item set: no cell.
    touch_case others{"no touch item", std::vector<std::uint8_t>(report_length(), 0xFF), {}};
    for (std::size_t item = 0; item < 32; ++item) variant_reports::clear_item(layout(), others.report.data(), item);
    cases.push_back(others);

    std::vector<double> latencies_ms;
    for (const touch_case& c : cases) {
        SCOPED_TRACE(c.name);
        set_target(0, c.expected);
        long long sent = qpc_now();
        ASSERT_EQ(sim_set_report(c.report.data(), static_cast<int>(c.report.size())), 0);
        long long reached = 0;
        EXPECT_TRUE(wait_for([&] { return target_reached(0, &reached); }))
            << "expected " << hex(c.expected) << "\nlast     " << hex(last_cells(0));
        if (reached != 0) latencies_ms.push_back(qpc_ms(reached - sent));
    }
    io.slider_stop();

    if (!latencies_ms.empty()) {
        std::sort(latencies_ms.begin(), latencies_ms.end());
        std::printf("measured: v%d report change to slider callback: median %.2f ms, max %.2f ms over %zu changes\n",
                    variant(), latencies_ms[latencies_ms.size() / 2], latencies_ms.back(), latencies_ms.size());
    }
    EXPECT_EQ(log_records(), std::vector<std::string>{});
}

TEST_P(DeviceIo, ReadsFillTheBlockAndEachFailedReadWritesOneRecord) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"reads");
    ASSERT_NE(io.module, nullptr);
    ASSERT_EQ(io.slider_init(), 0);
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 20; }));

    // The input thread and the init call race to create the block: the
    // reads ask for the report length when the thread created it, for the
    // page of an opened block otherwise; always the one length.
    std::vector<sim_call> reads = sim_calls(SIM_MASK(SIM_CALL_INTERRUPT));
    const std::size_t length = static_cast<std::size_t>(reads.front().length);
    EXPECT_TRUE(length == report_length() || length == 4096u) << length;
    expect_read_parameters(length);
    std::printf("measured: v%d fresh block: the reads ask for %zu bytes (%s created the block)\n", variant(), length,
                length == 4096u ? "the init call" : "the input thread");

    const volatile std::uint8_t* block = map_block();
    ASSERT_NE(block, nullptr) << "os error " << GetLastError();
    std::vector<std::uint8_t> first(report_length()), second(report_length());
    for (std::size_t i = 0; i < report_length(); ++i) {
        first[i] = static_cast<std::uint8_t>(0x10 + i);
        second[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    ASSERT_EQ(sim_set_report(first.data(), static_cast<int>(first.size())), 0);
    ASSERT_TRUE(wait_for([&] { return block_equals(block, first); }));

    // No more reports: every unscripted read now times out after 20 ms and
    // leaves the block alone. The next report waits in the controller.
    ASSERT_EQ(sim_set_report_rate(0), 0);
    ASSERT_EQ(sim_set_report(second.data(), static_cast<int>(second.size())), 0);
    ASSERT_TRUE(wait_for([] {
        std::vector<sim_call> calls = sim_calls(SIM_MASK(SIM_CALL_INTERRUPT));
        return calls.size() >= 2 && calls[calls.size() - 2].result == -7;
    }));

    struct read_case {
        const char* name;
        int result;
        int transferred;
        const char* record;  // the record's USB error text, or null for none
        std::size_t bytes_from_second;  // the block's first bytes that now hold the new report
    };
    const read_case cases[] = {
        {"success without bytes", 0, 0, nullptr, 0},
        {"Interrupted without bytes", -10, 0, "Interrupted", 0},
        {"Interrupted with bytes", -10, 5, nullptr, 5},
        {"Timeout with bytes", -7, 7, "Timeout", 7},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t interrupted_before = count_records(read_failed + "Interrupted");
        const std::size_t scripted_from = sim_calls(SIM_MASK(SIM_CALL_INTERRUPT)).size() - 1;
        ASSERT_EQ(sim_queue_read_result(c.result, c.transferred), 0);
        // Done once a later read has started: the record comes before it.
        ASSERT_TRUE(wait_for([&] {
            std::vector<sim_call> calls = sim_calls_after(SIM_MASK(SIM_CALL_INTERRUPT), scripted_from);
            for (std::size_t k = 0; k + 1 < calls.size(); ++k)
                if (calls[k].result == c.result && calls[k].transferred == c.transferred) return true;
            return false;
        }));
        std::vector<std::uint8_t> expected = first;
        std::copy(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(c.bytes_from_second), expected.begin());
        EXPECT_TRUE(block_equals(block, expected));
        first = expected;
        EXPECT_EQ(count_records(read_failed + "Interrupted"),
                  interrupted_before + (c.record && std::string(c.record) == "Interrupted" ? 1 : 0))
            << records_text();
    }

    // Reports again: every read succeeds, and every read that failed has
    // written its record by now. One Timeout record per timed-out read,
    // the one with bytes among them; nothing else.
    ASSERT_EQ(sim_set_report_rate(1000), 0);
    const unsigned long long reads_now = sim_reads_made();
    ASSERT_TRUE(wait_for([&] { return sim_reads_made() >= reads_now + 10; }));
    std::size_t timeouts = 0, timeouts_with_bytes = 0;
    for (const sim_call& read : sim_calls(SIM_MASK(SIM_CALL_INTERRUPT))) {
        timeouts += read.result == -7;
        timeouts_with_bytes += read.result == -7 && read.transferred > 0;
    }
    EXPECT_EQ(timeouts_with_bytes, 1u);
    EXPECT_GE(timeouts, 2u);
    EXPECT_EQ(count_records(read_failed + "Timeout"), timeouts) << records_text();
    EXPECT_EQ(count_records(read_failed + "Interrupted"), 1u) << records_text();
    EXPECT_EQ(log_records().size(), timeouts + 1) << records_text();
    EXPECT_TRUE(block_equals(block, second));
    expect_read_parameters(length);
    EXPECT_EQ(sim_misuse_count(), 0u);
}

TEST_P(DeviceIo, ReadsIntoABlockLeftByAnEarlierRunAskForAPage) {
    RUN_IN_OWN_PROCESS();
    std::wstring folder = fresh_folder(L"earlier-block");
    sim_set_variant(variant());
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\slidebridge").c_str(), nullptr));
    std::vector<std::uint8_t> earlier(report_length(), 0x5A);
    ASSERT_TRUE(write_file(test_support::block_file_in(folder), earlier.data(), earlier.size()));
    host::chuni_io io = load_device_side(variant());
    ASSERT_NE(io.module, nullptr);

    ASSERT_EQ(io.slider_init(), 0);
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 20; }));
    expect_read_parameters(4096);
    EXPECT_EQ(log_records(), std::vector<std::string>{});
}
INSTANTIATE_TEST_SUITE_P(Variants, DeviceIo, every_variant(), variant_name);
