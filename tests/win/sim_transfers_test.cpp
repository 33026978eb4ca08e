// Self-test of the simulated TASOLLER (the test-only libusb-1.0.dll), its
// transfers: a report read in pieces as WinUSB's partial reads give it, the
// report grid, timeouts, scripted reads, a read woken by an unplug, readers
// that never see a mixed report, and the LED packets it keeps.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/qpc_clock.h"

#include "sim_test_support.h"

namespace {

using namespace sim_test;

using host::ms_since;
using host::qpc_now;

TEST_F(SimTest, ReadsTakeAReportInPiecesAsWinUsbPartialReads) {
    // Each case: the lengths of consecutive reads of one report and what
    // each returns as (first report byte, count), from each variant's file.
    // A report longer than the read comes back in pieces, with result 0 and
    // never Overflow; the next report starts only after the last piece.
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    unsigned long long reports = 0;
    for (const slidebridge::variant& listed : slidebridge::variants)
    for (const std::vector<variant_reports::read_piece>& reads : variant_reports::tests_of(listed.number).read_cases) {
        ASSERT_EQ(sim.set_variant(listed.number), 0);
        report_buffer report;
        int report_length = ::report_length(listed.number);
        for (int i = 0; i < report_length; ++i) {
            report[i] = static_cast<unsigned char>(0xA0 + i);
        }
        ASSERT_EQ(sim.set_report(report, report_length), 0);
        for (std::size_t step = 0; step < reads.size(); ++step) {
            const variant_reports::read_piece& p = reads[step];
            std::vector<unsigned char> buffer(4096, 0xEE);
            read_outcome outcome = read(handle, buffer.data(), p.length);
            char where[32];
            std::snprintf(where, sizeof where, "v%d read %zu", listed.number, step);
            EXPECT_EQ(outcome.result, 0) << where;
            EXPECT_EQ(outcome.transferred, p.count) << where;
            for (int i = 0; i < 64; ++i) {
                unsigned char expected = i < p.count ? report[p.first + i] : 0xEE;
                EXPECT_EQ(buffer[i], expected) << where << " byte " << i;
            }
            if (p.first == 0) ++reports;
        }
        // The stream's next report must not begin with a left-over piece.
        libusb_device_handle* other = open_claimed();
        ASSERT_NE(other, nullptr);
        close(other);
    }
    // A zero-length read takes a report too: it is a report of which nothing fit.
    EXPECT_EQ(sim.reports_delivered(), reports);
    EXPECT_EQ(sim.misuse_count(), 0u);
}

TEST_F(SimTest, KeptPiecesBelongToTheirHandleAndGoWithACloseOrReset) {
    ASSERT_EQ(sim.set_variant(2), 0);
    libusb_device_handle* first = open_claimed();
    libusb_device_handle* second = open_claimed();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    unsigned char buffer[64];
    ASSERT_EQ(read(first, buffer, 11).transferred, 11);
    EXPECT_EQ(read(second, buffer, 64).transferred, 36);  // a new report, not first's rest
    EXPECT_EQ(read(first, buffer, 64).transferred, 25);
    ASSERT_EQ(read(first, buffer, 11).transferred, 11);
    sim.reset();
    ASSERT_EQ(sim.set_variant(2), 0);
    EXPECT_EQ(read(first, buffer, 64).transferred, 36);
}

TEST_F(SimTest, ReadsWaitForTheReportGrid) {
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(sim.set_report_rate(100), 0);
    long long start = qpc_now();
    report_buffer buffer;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(read(handle, buffer, 11, 100).result, 0) << i;
    }
    // Each read waits for the next slot: the sixth gets frame 6, due 60 ms
    // after the rate was set.
    EXPECT_GE(ms_since(start), 59.0);
    // Each report lands once its slot is due, and notes that slot and its
    // due time, on the grid of 10 ms slots whenever the wait woke.
    long long previous = 0, previous_frame = 0, previous_due = 0;
    for (unsigned sequence = 1; sequence <= 6; ++sequence) {
        long long at = 0, frame = 0, due = 0, posted = 0;
        ASSERT_EQ(sim.get_delivery(sequence, &at), 1) << sequence;
        ASSERT_EQ(sim.get_delivery_slot(sequence, &frame, &due, &posted), 1) << sequence;
        EXPECT_GT(at, previous) << sequence;
        EXPECT_GT(frame, previous_frame) << sequence;
        EXPECT_LE(due, at) << sequence;
        EXPECT_LE(posted, at) << sequence;
        EXPECT_GE(posted, previous) << sequence;
        if (sequence > 1) {
            EXPECT_NEAR(host::qpc_ms(due - previous_due), 10.0 * static_cast<double>(frame - previous_frame), 0.001)
                << sequence;
        }
        previous = at;
        previous_frame = frame;
        previous_due = due;
    }
    long long at = 0, frame = 0, due = 0, posted = 0;
    EXPECT_EQ(sim.get_delivery(7, &at), 0);
    EXPECT_EQ(sim.get_delivery_slot(7, &frame, &due, &posted), 0);
    EXPECT_EQ(sim.reads_made(), 6u);
}

// A read posted in the middle of a frame, after a due frame nobody read,
// waits for the next slot as on the bus, and does not take the missed frame
// at once: the next read's report is then a whole frame later, not part of
// one.
TEST_F(SimTest, AReadPostedLateWaitsForTheNextSlot) {
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(sim.set_report_rate(10), 0);  // a frame each 100 ms
    report_buffer buffer;
    ASSERT_EQ(read(handle, buffer, 11, 1000).result, 0);
    long long first = 0;
    ASSERT_EQ(sim.get_delivery(1, &first), 1);
    while (ms_since(first) < 150.0) Sleep(5);  // frame 2 due and not read
    ASSERT_EQ(read(handle, buffer, 11, 1000).result, 0);
    ASSERT_EQ(read(handle, buffer, 11, 1000).result, 0);
    long long second = 0, third = 0;
    ASSERT_EQ(sim.get_delivery(2, &second), 1);
    ASSERT_EQ(sim.get_delivery(3, &third), 1);
    // Taken at once, the missed frame would be 50 ms before the next one.
    EXPECT_GE(host::qpc_ms(third - second), 80.0) << "two reports a part of a frame apart";
    // The slot nobody read got no report: a gap in the slots noted.
    long long first_frame = 0, second_frame = 0, due = 0, posted = 0;
    ASSERT_EQ(sim.get_delivery_slot(1, &first_frame, &due, &posted), 1);
    ASSERT_EQ(sim.get_delivery_slot(2, &second_frame, &due, &posted), 1);
    EXPECT_GE(second_frame - first_frame, 2);
}

TEST_F(SimTest, SilentControllerTimesOutWithNoBytes) {
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(sim.set_report_rate(0), 0);
    report_buffer buffer;
    std::memset(buffer, 0xEE, sizeof buffer);
    long long start = qpc_now();
    read_outcome outcome = read(handle, buffer, 11, 20);
    EXPECT_GE(ms_since(start), 20.0);
    EXPECT_EQ(outcome.result, -7);
    EXPECT_EQ(outcome.transferred, 0);
    EXPECT_EQ(buffer[0], 0xEE);
    sim_call call{};
    ASSERT_EQ(sim.get_last_call(SIM_CALL_INTERRUPT, &call), 1);
    EXPECT_EQ(call.endpoint, input_endpoint);
    EXPECT_EQ(call.length, 11);
    EXPECT_EQ(call.timeout_ms, 20u);
    EXPECT_EQ(call.result, -7);
    EXPECT_EQ(sim.reports_delivered(), 0u);
}

TEST_F(SimTest, ScriptedReadsReturnAtOnceWithTheLeadingBytes) {
    struct script_case {
        int result;
        int script_transferred;
        int length;
        int transferred;
    };
    const script_case cases[] = {
        {-7, 5, 11, 5},  {-7, 0, 11, 0},  {-10, 3, 11, 3},   {-10, 0, 11, 0},
        {-4, 0, 11, 0},  {0, 0, 11, 0},   {0, 100, 4096, 11}, {-10, 8, 4, 4},
    };
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(sim.set_report_rate(0), 0);  // an unscripted read would time out
    const unsigned char report[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    ASSERT_EQ(sim.set_report(report, 11), 0);
    for (const script_case& c : cases) {
        ASSERT_EQ(sim.queue_read_result(c.result, c.script_transferred), 0);
    }
    for (const script_case& c : cases) {
        std::vector<unsigned char> buffer(4096, 0xEE);
        read_outcome outcome = read(handle, buffer.data(), c.length, 10000);
        EXPECT_EQ(outcome.result, c.result) << c.result << "/" << c.script_transferred;
        EXPECT_EQ(outcome.transferred, c.transferred) << c.result << "/" << c.script_transferred;
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(buffer[i], i < c.transferred ? report[i] : 0xEE) << c.result << " byte " << i;
        }
    }
    report_buffer buffer;
    EXPECT_EQ(read(handle, buffer, 11, 5).result, -7);  // the queue is used up
    EXPECT_EQ(sim.reports_delivered(), 0u);
    EXPECT_EQ(sim.reads_made(), std::size(cases) + 1);
}

TEST_F(SimTest, WaitingReadWakesForUnplugAndScript) {
    struct wake_case {
        bool unplug;
        int result;
        int transferred;
    };
    const wake_case cases[] = {{true, -4, 0}, {false, -10, 4}};
    for (const wake_case& c : cases) {
        sim.reset();
        libusb_device_handle* handle = open_claimed();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(sim.set_report_rate(0), 0);
        read_outcome outcome{};
        report_buffer buffer;
        std::thread reader([&] { outcome = read(handle, buffer, 11, 10000); });
        while (sim.reads_made() == 0) {
            Sleep(1);
        }
        Sleep(20);
        if (c.unplug) {
            sim.set_attached(0);
        } else {
            sim.queue_read_result(-10, 4);
        }
        reader.join();
        EXPECT_EQ(outcome.result, c.result) << c.unplug;
        EXPECT_EQ(outcome.transferred, c.transferred) << c.unplug;
        sim.set_attached(1);
    }
}

TEST_F(SimTest, ReadersNeverSeeAMixedReport) {
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(sim.set_variant(2), 0);
    report_buffer first;
    report_buffer second;
    std::memset(first, 0x11, sizeof first);
    std::memset(second, 0x22, sizeof second);
    ASSERT_EQ(sim.set_report(first, 36), 0);
    std::atomic<bool> done{false};
    int mixed = 0;
    int failed = 0;
    std::thread reader([&] {
        for (int i = 0; i < 300; ++i) {
            report_buffer report;
            read_outcome outcome = read(handle, report, 36);
            if (outcome.result != 0 && outcome.result != -10) {
                failed++;
                continue;
            }
            if (outcome.transferred > 0 && std::memcmp(report, first, static_cast<size_t>(outcome.transferred)) != 0 &&
                std::memcmp(report, second, static_cast<size_t>(outcome.transferred)) != 0) {
                mixed++;
            }
        }
        done = true;
    });
    int scripted = 0;
    for (int i = 0; !done; ++i) {
        sim.set_report(i % 2 ? first : second, 36);
        if (i % 1000 == 0 && scripted < 20) {
            scripted += sim.queue_read_result(-10, 7) == 0;
        }
        sim.reports_delivered();
    }
    reader.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(sim.reads_made(), 300u);
    EXPECT_GE(sim.reports_delivered(), 300u - 20u);
}

TEST_F(SimTest, BulkPacketsAreKeptWithTheirResults) {
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(sim.queue_bulk_result(-7, 0), 0);
    ASSERT_EQ(sim.queue_bulk_result(-10, 100), 0);
    ASSERT_EQ(sim.queue_bulk_result(-7, 500), 0);
    const int results[] = {-7, -10, -7, 0};
    const int counts[] = {0, 100, 240, 240};
    for (int i = 0; i < 4; ++i) {
        unsigned char packet[240];
        for (int b = 0; b < 240; ++b) {
            packet[b] = static_cast<unsigned char>(i * 16 + b);
        }
        int transferred = -1;
        EXPECT_EQ(usb.bulk_transfer(handle, led_endpoint, packet, 240, &transferred, 20), results[i]) << i;
        EXPECT_EQ(transferred, counts[i]) << i;
    }
    for (int back = 0; back < 4; ++back) {
        int i = 3 - back;
        sim_bulk_packet packet{};
        ASSERT_EQ(sim.get_bulk_packet(back, &packet), 1) << back;
        EXPECT_EQ(packet.index, static_cast<unsigned long long>(i));
        EXPECT_EQ(packet.endpoint, led_endpoint);
        EXPECT_EQ(packet.length, 240);
        EXPECT_EQ(packet.result, results[i]);
        EXPECT_EQ(packet.transferred, counts[i]);
        for (int b = 0; b < 240; ++b) {
            ASSERT_EQ(packet.data[b], static_cast<unsigned char>(i * 16 + b)) << i << " byte " << b;
        }
    }
    sim_call call{};
    ASSERT_EQ(sim.get_last_call(SIM_CALL_BULK, &call), 1);
    EXPECT_EQ(call.length, 240);
    EXPECT_EQ(call.timeout_ms, 20u);
    EXPECT_EQ(call.endpoint, led_endpoint);

    // The newest 256 packets stay.
    for (int i = 0; i < 300; ++i) {
        unsigned char packet[240] = {static_cast<unsigned char>(i)};
        int transferred = 0;
        usb.bulk_transfer(handle, led_endpoint, packet, 240, &transferred, 20);
    }
    sim_bulk_packet packet{};
    ASSERT_EQ(sim.get_bulk_packet(255, &packet), 1);
    EXPECT_EQ(packet.index, 304u - 256u);
    EXPECT_EQ(packet.data[0], static_cast<unsigned char>(300 - 256));
    EXPECT_EQ(sim.get_bulk_packet(256, &packet), 0);
    EXPECT_EQ(sim.call_count(SIM_CALL_BULK), 304u);
}

}  // namespace
