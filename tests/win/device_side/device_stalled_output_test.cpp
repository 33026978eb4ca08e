// The x86 DLLs against a standard output that does not drain: the inputs
// are released and other callers' lights go out while a record waits. Each
// scenario runs in a process of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "device_io_support.h"

using namespace device_test;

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
