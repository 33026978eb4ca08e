// The x86 DLLs' data paths against the simulated controller: touches from
// the input report to the host's slider callback, the input thread's reads
// and how it judges them, the LED packets byte for byte, and the back-off of
// failing reads. Each scenario runs in a process of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device_harness.h"
#include "sim_records.h"
#include "test_folders.h"

using namespace device_test;

namespace {

const std::string error_prefix = "ERROR slidebridge -> ";
const std::string read_failed = error_prefix + "Failed to read data from controller: ";

class DeviceIo : public variant_scenario {
protected:
    host::chuni_io start(const wchar_t* name) {
        fresh_folder(name);
        sim_set_variant(variant());
        return load_device_side(variant());
    }

    // A report with touch item i set, as the variant writes it.
    void set_item(std::vector<std::uint8_t>& report, int item, std::uint8_t pressure) const {
        variant_reports::set_item(layout(), report.data(), static_cast<std::size_t>(item), pressure);
    }
};

using variant_reports::cell_of_item;

// A read-only view of the shared input block, opened by its name.
const volatile std::uint8_t* map_block() {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, slidebridge::shared_block_identifier);
    if (mapping == nullptr) return nullptr;
    return static_cast<const volatile std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
}

bool block_equals(const volatile std::uint8_t* block, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (block[i] != bytes[i]) return false;
    return true;
}

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    char digits[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X ", bytes[i]);
        text += digits;
    }
    return text;
}

std::string hex(const cells& frame) { return hex(frame.data(), frame.size()); }

// Every touch, beam and button held, or none: as the report, and as the
// cells the callback gets.
struct held_inputs {
    std::vector<std::uint8_t> held, released;
    cells all_touched, none_touched;
};

held_inputs every_input_or_none(std::size_t report_length) {
    held_inputs inputs{std::vector<std::uint8_t>(report_length, 0xFF), std::vector<std::uint8_t>(report_length, 0),
                       {}, {}};
    inputs.all_touched.fill(0xFF);
    return inputs;
}

// Has the controller report every input held, and waits until the block
// and the callback both show it.
testing::AssertionResult hold_every_input(const volatile std::uint8_t* block, const held_inputs& inputs) {
    if (sim_set_report(inputs.held.data(), static_cast<int>(inputs.held.size())) != 0)
        return testing::AssertionFailure() << "sim_set_report failed";
    if (!wait_for([&] { return block_equals(block, inputs.held) && last_cells(0) == inputs.all_touched; }))
        return testing::AssertionFailure() << "last cells " << hex(last_cells(0));
    return testing::AssertionSuccess();
}

// Every read so far asked for `length` bytes of endpoint 0x84 with 20 ms.
void expect_read_parameters(std::size_t length) {
    std::vector<sim_call> reads = sim_calls(SIM_MASK(SIM_CALL_INTERRUPT));
    ASSERT_FALSE(reads.empty());
    for (const sim_call& read : reads) {
        ASSERT_EQ(read.endpoint, 0x84);
        ASSERT_EQ(read.timeout_ms, 20u);
        ASSERT_EQ(static_cast<std::size_t>(read.length), length);
    }
}

}  // namespace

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

namespace {

using packet = std::array<std::uint8_t, 240>;

// The packet the controller should receive, built from the host's data.
void model_slider(packet& model, const std::uint8_t* host, int variant) {
    const std::uint8_t* order = variant_reports::layout_of(variant).slider_colour_order;
    for (int k = 0; k < 31; ++k) {
        std::uint8_t* group = &model[static_cast<std::size_t>(3 + 3 * k)];
        for (int b = 0; b < 3; ++b) group[b] = host[3 * k + order[b]];
    }
}

// The slider colours of the example below as each variant's packet holds
// them: the first two groups and the last one.
const variant_reports::slider_packet_text& slider_packet_text_of(int variant) {
    return variant_reports::tests_of(variant).packet_text;
}

void model_board(packet& model, int board, const std::uint8_t* host) {
    const std::size_t region = board == 0 ? 96 : 168;
    const int colour = board == 0 ? 150 : 180;
    for (std::size_t g = 0; g < 24; ++g) {
        model[region + 3 * g] = host[colour + 1];
        model[region + 3 * g + 1] = host[colour];
        model[region + 3 * g + 2] = host[colour + 2];
    }
}

// `size` bytes that end right before a page the process may not touch: a
// read past them faults.
std::uint8_t* guarded_host_data(std::size_t size) {
    auto* pages = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old_protection = 0;
    VirtualProtect(pages + 4096, 4096, PAGE_NOACCESS, &old_protection);
    return pages + 4096 - size;
}

void expect_last_packet(const packet& model, int handle) {
    sim_bulk_packet sent{};
    ASSERT_TRUE(sim_get_bulk_packet(0, &sent));
    EXPECT_EQ(sent.endpoint, 0x03);
    EXPECT_EQ(sent.length, 240);
    EXPECT_EQ(sent.handle, handle);
    sim_call call{};
    ASSERT_TRUE(sim_get_last_call(SIM_CALL_BULK, &call));
    EXPECT_EQ(call.timeout_ms, 20u);
    for (std::size_t i = 0; i < model.size(); ++i)
        EXPECT_EQ(sent.data[i], model[i]) << "packet byte " << i << "\nsent     " << hex(sent.data, 240)
                                          << "\nexpected " << hex(model.data(), 240);
}

}  // namespace

TEST_P(DeviceIo, LedPacketsCarryEveryRegionByteForByte) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"leds");
    ASSERT_NE(io.module, nullptr);

    std::uint8_t* slider = guarded_host_data(93);
    for (int n = 0; n < 93; ++n) slider[n] = static_cast<std::uint8_t>(n < 6 ? 0x11 * (n + 1) : 7 * n + 3);
    slider[90] = 0xA0, slider[91] = 0xB0, slider[92] = 0xC0;
    std::uint8_t* board = guarded_host_data(183);
    std::fill(board, board + 183, 0xEE);
    board[150] = 0x11, board[151] = 0x22, board[152] = 0x33;
    board[180] = 0x44, board[181] = 0x55, board[182] = 0x66;

    // Before init: nothing is sent and the buffer keeps its zeros.
    io.slider_set_leds(slider);
    io.led_set_colors(0, board);
    io.led_set_colors(1, board);
    EXPECT_EQ(sim_call_count(SIM_CALL_BULK), 0u);

    ASSERT_EQ(io.slider_init(), 0);
    sim_call open{};
    ASSERT_TRUE(sim_get_last_call(SIM_CALL_OPEN, &open));
    packet model{};

    // No header before chuni_io_led_init; only board 1 written so far.
    io.led_set_colors(1, board);
    model_board(model, 1, board);
    expect_last_packet(model, open.handle);
    for (std::size_t g = 0; g < 24; ++g)
        EXPECT_EQ(hex(&model[168 + 3 * g], 3), "55 44 66 ");

    io.slider_set_leds(slider);
    model_slider(model, slider, variant());
    expect_last_packet(model, open.handle);
    EXPECT_EQ(hex(&model[3], 6), slider_packet_text_of(variant()).first_groups);
    EXPECT_EQ(hex(&model[93], 3), slider_packet_text_of(variant()).last_group);

    // The header comes with the next packet; led_init itself sends nothing.
    EXPECT_EQ(io.led_init(), 0);
    EXPECT_EQ(sim_call_count(SIM_CALL_BULK), 2u);
    io.led_set_colors(0, board);
    model[0] = 0x42, model[1] = 0x4C, model[2] = 0x00;
    model_board(model, 0, board);
    expect_last_packet(model, open.handle);
    EXPECT_EQ(hex(&model[96], 3), "22 11 33 ");

    // Boards past 1 and null data send nothing.
    io.led_set_colors(2, board);
    io.led_set_colors(255, board);
    io.led_set_colors(0, nullptr);
    io.slider_set_leds(nullptr);
    EXPECT_EQ(sim_call_count(SIM_CALL_BULK), 3u);
    EXPECT_EQ(log_records(), std::vector<std::string>{});

    // Failed transfers: one record unless some bytes went out with a
    // Timeout or Interrupted; the buffer keeps the new colours either way.
    struct transfer_case {
        int board;  // -1: the slider call
        int result;
        int transferred;
        const char* record;
    };
    const transfer_case cases[] = {
        {-1, -7, 0, "Could not write slider LED data: Timeout"},
        {-1, -7, 120, nullptr},
        {0, -7, 0, "Could not write RGB LED data: Timeout"},
        {1, -7, 1, nullptr},
        {-1, -10, 0, "Could not write slider LED data: Interrupted"},
        {0, -10, 5, nullptr},
        {-1, -9, 240, "Could not write slider LED data: Pipe"},
        {1, -4, 0, "Could not write RGB LED data: NoDevice"},
    };
    std::uint8_t fill = 0x30;
    for (const transfer_case& c : cases) {
        SCOPED_TRACE(std::string(c.board < 0 ? "slider" : "board " + std::to_string(c.board)) + " result " +
                     std::to_string(c.result) + " with " + std::to_string(c.transferred) + " bytes");
        const std::size_t records_before = log_records().size();
        ++fill;
        ASSERT_EQ(sim_queue_bulk_result(c.result, c.transferred), 0);
        if (c.board < 0) {
            for (int n = 0; n < 93; ++n) slider[n] = static_cast<std::uint8_t>(fill + n);
            io.slider_set_leds(slider);
            model_slider(model, slider, variant());
        } else {
            board[150 + 30 * c.board] = fill, board[151 + 30 * c.board] = static_cast<std::uint8_t>(fill + 1);
            io.led_set_colors(static_cast<std::uint8_t>(c.board), board);
            model_board(model, c.board, board);
        }
        expect_last_packet(model, open.handle);
        std::vector<std::string> records = log_records();
        if (c.record) {
            ASSERT_EQ(records.size(), records_before + 1) << records_text();
            EXPECT_EQ(records.back(), error_prefix + c.record);
        } else {
            EXPECT_EQ(records.size(), records_before) << records_text();
        }
    }
    // The colours of the failed calls are in the next packet.
    io.led_set_colors(0, board);
    expect_last_packet(model, open.handle);
    EXPECT_EQ(sim_misuse_count(), 0u);
}

namespace {

// What the input thread does between its reads, seen through the DLL's
// imports: each clock reading (once per read, before the decision to clear
// the report, with whether the watched block still held it then) and each
// wait it asks for (after failures only), in order.
struct input_event {
    bool is_wait;
    DWORD wait_ms;
    ULONGLONG now_ms;
    bool held;
};
decltype(&Sleep) real_sleep = nullptr;
decltype(&GetTickCount64) real_tick_count = nullptr;
std::atomic<DWORD> input_thread_id{0};
const volatile std::uint8_t* watched_block = nullptr;
std::mutex input_events_lock;
std::vector<input_event> input_events;

void WINAPI noting_sleep(DWORD milliseconds) {
    if (GetCurrentThreadId() == input_thread_id) {
        std::lock_guard guard(input_events_lock);
        input_events.push_back({true, milliseconds, 0, false});
    }
    real_sleep(milliseconds);
}

ULONGLONG WINAPI noting_tick_count() {
    const ULONGLONG now = real_tick_count();
    if (GetCurrentThreadId() == input_thread_id && watched_block != nullptr) {
        std::lock_guard guard(input_events_lock);
        input_events.push_back({false, 0, now, watched_block[0] == 0xFF});
    }
    return now;
}

std::vector<input_event> input_events_so_far() {
    std::lock_guard guard(input_events_lock);
    return input_events;
}

std::vector<DWORD> input_sleeps_so_far() {
    std::vector<DWORD> waits;
    for (const input_event& event : input_events_so_far())
        if (event.is_wait) waits.push_back(event.wait_ms);
    return waits;
}

}  // namespace

TEST_P(DeviceIo, FailedReadsBackOffAndAnUnpluggedControllerLeavesTheProcessIdle) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"back-off");
    ASSERT_NE(io.module, nullptr);
    const std::vector<DWORD> threads_before = thread_ids();
    ASSERT_EQ(io.slider_init(), 0);
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 20; }));
    const std::vector<DWORD> input_thread = threads_since(threads_before);
    ASSERT_EQ(input_thread.size(), 1u) << describe_threads(input_thread);
    input_thread_id = input_thread[0];
    real_sleep = reinterpret_cast<decltype(&Sleep)>(
        replace_import(io.module, "Sleep", reinterpret_cast<void*>(noting_sleep)));
    ASSERT_NE(real_sleep, nullptr);

    // Six failures that return at once wait 1, 2, 4, 8, 16, 32 ms before
    // the next read; a success ends the back-off, so the next failure waits
    // 1 ms again instead of 64.
    // The read under way when the script arrives may take its first entry.
    const std::size_t reads_before = sim_calls(SIM_MASK(SIM_CALL_INTERRUPT)).size() - 1;
    for (int k = 0; k < 6; ++k) ASSERT_EQ(sim_queue_read_result(-1, 0), 0);
    ASSERT_EQ(sim_queue_read_result(0, static_cast<int>(report_length())), 0);
    ASSERT_EQ(sim_queue_read_result(-1, 0), 0);
    ASSERT_TRUE(wait_for([] { return count_records(read_failed + "Io") == 7; })) << records_text();
    const unsigned long long reads_now = sim_reads_made();
    ASSERT_TRUE(wait_for([&] { return sim_reads_made() >= reads_now + 5; }));
    // The waits asked for: what a busy machine does to them shows only in
    // the gaps, which may grow but never shrink.
    EXPECT_EQ(input_sleeps_so_far(), (std::vector<DWORD>{1, 2, 4, 8, 16, 32, 1}));

    std::vector<sim_call> reads = sim_calls_after(SIM_MASK(SIM_CALL_INTERRUPT), reads_before);
    std::vector<double> gaps_ms;  // from each failed read to the next read
    for (std::size_t k = 0; k + 1 < reads.size(); ++k)
        if (reads[k].result == -1) gaps_ms.push_back(qpc_ms(reads[k + 1].qpc - reads[k].qpc));
    ASSERT_EQ(gaps_ms.size(), 7u);
    std::string gap_text;
    for (double gap : gaps_ms) gap_text += std::to_string(gap) + " ";
    for (std::size_t k = 0; k < 6; ++k) EXPECT_GE(gaps_ms[k], 0.9 * (1u << k)) << gap_text;
    EXPECT_GE(gaps_ms[6], 0.9) << gap_text;
    std::printf("measured: v%d waits after failed reads (ms): %s\n", variant(), gap_text.c_str());

    // Unplugged for 3 s: a record per failed read, but few reads and
    // almost no CPU.
    const double process_before = process_cpu_seconds();
    const double self_before = thread_cpu_seconds(GetCurrentThread());
    const long long start = qpc_now();
    sim_set_attached(0);
    Sleep(3000);
    const double elapsed_s = qpc_ms(qpc_now() - start) / 1000.0;
    const double others_s =
        (process_cpu_seconds() - process_before) - (thread_cpu_seconds(GetCurrentThread()) - self_before);
    // One look at the records, which the input thread goes on writing.
    std::vector<std::string> records = log_records();
    const std::size_t no_device = static_cast<std::size_t>(
        std::count(records.begin(), records.end(), read_failed + "NoDevice"));
    std::printf("measured: v%d unplugged %.2f s: %zu NoDevice records, %.1f ms CPU outside the test thread (%.2f %%)\n",
                variant(), elapsed_s, no_device, others_s * 1000.0, 100.0 * others_s / elapsed_s);
    EXPECT_GE(no_device, 5u) << records_text();
    EXPECT_LE(no_device, 40u);
    EXPECT_LT(others_s, 0.10 * elapsed_s);
    EXPECT_EQ(records.size(), 7u + no_device) << records_text();

    // Plugged in again: nothing opens the device anew, so the reads on the
    // old handle keep failing.
    const unsigned long long opens = sim_call_count(SIM_CALL_OPEN);
    const unsigned long long reads_unplugged = sim_reads_made();
    sim_set_attached(1);
    ASSERT_TRUE(wait_for([&] { return sim_reads_made() >= reads_unplugged + 2; }, 5000));
    EXPECT_EQ(sim_call_count(SIM_CALL_OPEN), opens);
    records = log_records();
    const std::size_t no_device_later = static_cast<std::size_t>(
        std::count(records.begin(), records.end(), read_failed + "NoDevice"));
    EXPECT_EQ(no_device_later, records.size() - 7u) << records_text();
    EXPECT_GT(no_device_later, no_device);
}

// A controller that is gone must not leave its inputs held: on a NoDevice,
// and once other failures have lasted 100 ms, the block's report bytes are
// cleared, so the host sees every cell released. A silent controller
// (Timeouts) keeps its report; the next report fills the block again.
TEST_P(DeviceIo, AGoneControllerReleasesTheInputsAndTheNextReportRefillsThem) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"gone");
    ASSERT_NE(io.module, nullptr);
    const std::vector<DWORD> threads_before = thread_ids();
    ASSERT_EQ(io.slider_init(), 0);
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 1; }));
    const std::vector<DWORD> input_thread = threads_since(threads_before);
    ASSERT_EQ(input_thread.size(), 1u) << describe_threads(input_thread);
    input_thread_id = input_thread[0];
    io.slider_start(recorder<0>);
    const volatile std::uint8_t* block = map_block();
    ASSERT_NE(block, nullptr) << "os error " << GetLastError();

    // Every touch, beam and button held.
    const held_inputs inputs = every_input_or_none(report_length());
    const auto& [held, released, all_touched, none_touched] = inputs;
    ASSERT_TRUE(hold_every_input(block, inputs));

    // Silence: every read times out, the report stays.
    ASSERT_EQ(sim_set_report_rate(0), 0);
    ASSERT_TRUE(wait_for([] { return count_records(read_failed + "Timeout") >= 10; })) << records_text();
    EXPECT_TRUE(block_equals(block, held));
    EXPECT_EQ(last_cells(0), all_touched);

    // One NoDevice: released at once, in the block and in the callback.
    ASSERT_EQ(sim_queue_read_result(-4, 0), 0);
    EXPECT_TRUE(wait_for([&] { return block_equals(block, released); }));
    EXPECT_TRUE(wait_for([&] { return last_cells(0) == none_touched; })) << hex(last_cells(0));
    // The record comes after the clearing.
    EXPECT_TRUE(wait_for([] { return count_records(read_failed + "NoDevice") >= 1; })) << records_text();
    EXPECT_EQ(count_records(read_failed + "NoDevice"), 1u) << records_text();

    // Reports again: the block holds the report again.
    ASSERT_EQ(sim_set_report_rate(1000), 0);
    ASSERT_TRUE(wait_for([&] { return block_equals(block, held) && last_cells(0) == all_touched; }))
        << hex(last_cells(0));

    // Failures that return at once: released once they have lasted 100 ms
    // by the input thread's clock, which the test looks over its shoulder
    // at; the back-off goes on (1, 2, 4, ... ms) and a later report refills.
    watched_block = block;
    real_tick_count = reinterpret_cast<decltype(&GetTickCount64)>(
        replace_import(io.module, "GetTickCount64", reinterpret_cast<void*>(noting_tick_count)));
    ASSERT_NE(real_tick_count, nullptr);
    real_sleep = reinterpret_cast<decltype(&Sleep)>(
        replace_import(io.module, "Sleep", reinterpret_cast<void*>(noting_sleep)));
    ASSERT_NE(real_sleep, nullptr);
    for (int k = 0; k < 11; ++k) ASSERT_EQ(sim_queue_read_result(-1, 0), 0);
    EXPECT_TRUE(wait_for([&] { return block_equals(block, released); }));
    EXPECT_TRUE(wait_for([&] { return last_cells(0) == none_touched; })) << hex(last_cells(0));
    ASSERT_TRUE(wait_for([] { return input_sleeps_so_far().size() >= 11; }));

    // Until now only successes: the first failure is the read whose clock
    // reading comes right before the first wait. The read that cleared the
    // block is the one before the first reading that finds it released.
    const std::vector<input_event> events = input_events_so_far();
    auto first_wait = std::find_if(events.begin(), events.end(), [](const input_event& e) { return e.is_wait; });
    auto first_released =
        std::find_if(events.begin(), events.end(), [](const input_event& e) { return !e.is_wait && !e.held; });
    ASSERT_NE(first_wait, events.begin());
    ASSERT_NE(first_released, events.end());
    const input_event first_failure = *(first_wait - 1);
    ASSERT_FALSE(first_failure.is_wait);
    std::vector<ULONGLONG> held_readings;  // the failing run's readings with the report still held
    for (auto e = first_wait - 1; e < first_released; ++e)
        if (!e->is_wait) held_readings.push_back(e->now_ms - first_failure.now_ms);
    ASSERT_FALSE(held_readings.empty());
    std::string readings_text;
    for (ULONGLONG ms : held_readings) readings_text += std::to_string(ms) + " ";
    std::printf("measured: v%d the input thread's clock at the failing reads before the block was cleared (ms "
                "after the first): %s\n",
                variant(), readings_text.c_str());
    EXPECT_GE(held_readings.back(), 100u) << "released before the failures had lasted 100 ms: " << readings_text;
    for (std::size_t k = 0; k + 1 < held_readings.size(); ++k)
        EXPECT_LT(held_readings[k], 100u) << "still held after the failures had lasted 100 ms: " << readings_text;
    EXPECT_TRUE(wait_for([&] { return block_equals(block, held) && last_cells(0) == all_touched; }, 5000))
        << hex(last_cells(0));
    EXPECT_EQ(count_records(read_failed + "Io"), 11u) << records_text();
    EXPECT_EQ(count_records(read_failed + "NoDevice"), 1u) << records_text();
    io.slider_stop();
    EXPECT_EQ(sim_misuse_count(), 0u);
}

namespace {

// A standard output that does not drain, as a console in selection mode: a
// pipe with a small buffer that nobody reads. A write of the test's own,
// larger than the buffer, stays pending in it, so every later write blocks
// until drain() starts reading; what is read from then on is kept.
class stalled_output {
public:
    stalled_output() {
        if (!CreatePipe(&read_end_, &write_end_, nullptr, 256)) ADD_FAILURE() << "os error " << GetLastError();
    }
    stalled_output(const stalled_output&) = delete;
    stalled_output& operator=(const stalled_output&) = delete;

    // The write end as this process's standard output, where the library
    // writes its records.
    void set_as_standard_output() const { SetStdHandle(STD_OUTPUT_HANDLE, write_end_); }

    // Fills the pipe; true once the filling write is pending.
    bool stall() {
        filler_ = CreateThread(nullptr, 0, fill, write_end_, 0, nullptr);
        return filler_ != nullptr && wait_for([this] {
                   DWORD available = 0;
                   return PeekNamedPipe(read_end_, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
                          WaitForSingleObject(filler_, 0) == WAIT_TIMEOUT;
               });
    }

    void drain() {
        if (drainer_ == nullptr) drainer_ = CreateThread(nullptr, 0, read_all, this, 0, nullptr);
    }

    // What drain() has read so far after the filling: the records.
    std::string drained() {
        std::lock_guard guard(lock_);
        return text_.substr(std::min(text_.size(), filling_size));
    }

private:
    static constexpr std::size_t filling_size = 16384;

    static DWORD WINAPI fill(void* write_end) {
        static const std::string filling(filling_size, '.');
        DWORD written = 0;
        WriteFile(static_cast<HANDLE>(write_end), filling.data(), static_cast<DWORD>(filling.size()), &written, nullptr);
        return 0;
    }
    static DWORD WINAPI read_all(void* self) {
        auto* output = static_cast<stalled_output*>(self);
        char buffer[4096];
        for (DWORD got = 0; ReadFile(output->read_end_, buffer, sizeof buffer, &got, nullptr) && got > 0;) {
            std::lock_guard guard(output->lock_);
            output->text_.append(buffer, got);
        }
        return 0;
    }

    HANDLE read_end_ = nullptr;
    HANDLE write_end_ = nullptr;
    HANDLE filler_ = nullptr;
    HANDLE drainer_ = nullptr;
    std::mutex lock_;
    std::string text_;
};

}  // namespace

// The record of a NoDevice cannot be written while the output is stalled;
// the inputs are released all the same.
TEST_P(DeviceIo, AStalledOutputHoldsNoInputsAfterANoDevice) {
    RUN_IN_OWN_PROCESS();
    fresh_folder(L"stalled-no-device");
    sim_set_variant(variant());
    static stalled_output output;  // outlives the library's threads
    output.set_as_standard_output();
    host::chuni_io io = load_device_side(variant());
    ASSERT_NE(io.module, nullptr);
    ASSERT_EQ(io.slider_init(), 0);
    io.slider_start(recorder<0>);
    const volatile std::uint8_t* block = map_block();
    ASSERT_NE(block, nullptr) << "os error " << GetLastError();

    const held_inputs inputs = every_input_or_none(report_length());
    const auto& [held, released, all_touched, none_touched] = inputs;
    ASSERT_TRUE(hold_every_input(block, inputs));

    // Unplugged for good: the input thread, which no longer waits for the
    // output, would refill the block from the next report of a controller
    // that stays.
    ASSERT_TRUE(output.stall());
    sim_set_attached(0);
    EXPECT_TRUE(wait_for([&] { return block_equals(block, released); })) << "the block kept the report";
    EXPECT_TRUE(wait_for([&] { return last_cells(0) == none_touched; })) << hex(last_cells(0));

    // Read at last, the output takes the records, and the reads go on.
    const unsigned long long reads = sim_reads_made();
    output.drain();
    EXPECT_TRUE(wait_for([] { return output.drained().find(read_failed + "NoDevice\n") != std::string::npos; }))
        << output.drained();
    EXPECT_TRUE(wait_for([&] { return sim_reads_made() >= reads + 2; }));
    EXPECT_TRUE(block_equals(block, released));
    EXPECT_EQ(last_cells(0), none_touched);
    io.slider_stop();
    EXPECT_EQ(sim_misuse_count(), 0u);
}

// An LED call whose record a stalled output cannot take holds no lock that
// the next LED call needs: that call's packet goes out.
TEST_P(DeviceIo, AStalledOutputHoldsNoOtherCallersLights) {
    RUN_IN_OWN_PROCESS();
    fresh_folder(L"stalled-leds");
    sim_set_variant(variant());
    static stalled_output output;  // outlives the library's threads
    output.set_as_standard_output();
    host::chuni_io io = load_device_side(variant());
    ASSERT_NE(io.module, nullptr);
    ASSERT_EQ(io.slider_init(), 0);
    sim_call open{};
    ASSERT_TRUE(sim_get_last_call(SIM_CALL_OPEN, &open));

    static std::uint8_t board[183], slider[93];
    std::fill(std::begin(board), std::end(board), 0x21);
    for (int n = 0; n < 93; ++n) slider[n] = static_cast<std::uint8_t>(n);
    packet model{};
    model_board(model, 0, board);
    model_slider(model, slider, variant());

    ASSERT_TRUE(output.stall());
    ASSERT_EQ(sim_queue_bulk_result(-7, 0), 0);
    std::atomic<bool> first_returned{false}, second_returned{false};
    std::thread first([&] {
        io.led_set_colors(0, board);
        first_returned = true;
    });
    ASSERT_TRUE(wait_for([] { return sim_call_count(SIM_CALL_BULK) == 1; }));
    std::thread second([&] {
        io.slider_set_leds(slider);
        second_returned = true;
    });
    EXPECT_TRUE(wait_for([&] { return second_returned.load(); })) << "the second LED call waits";
    EXPECT_EQ(sim_call_count(SIM_CALL_BULK), 2u);
    if (second_returned) expect_last_packet(model, open.handle);
    // Nor does the failed call itself wait: its record waits in the queue.
    EXPECT_TRUE(wait_for([&] { return first_returned.load(); })) << "the failed call waits for the output";

    output.drain();
    first.join();
    second.join();
    EXPECT_TRUE(wait_for([] {
        return output.drained().find(error_prefix + "Could not write RGB LED data: Timeout\n") != std::string::npos;
    })) << output.drained();
    EXPECT_EQ(sim_misuse_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, DeviceIo, every_variant(), variant_name);
