// The x86 DLLs' init, start and stop calls against the simulated controller:
// what repeated and out-of-order calls do, which threads they start, what
// stays open and which records they write, and a host that unloads the DLL.
// Stops and starts from the callback and from several threads are in
// device_start_stop_test. Each scenario runs in a process of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "device_lifecycle_support.h"

using namespace device_test;

TEST_P(DeviceLifecycle, InitWithoutAUsableControllerLeavesNothingOpenAndIsRetried) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"init-failures");
    ASSERT_NE(io.module, nullptr);

    // The calls that need nothing before them.
    EXPECT_EQ(io.get_api_version(), 0x0102);
    EXPECT_EQ(io.jvs_init(), 0);
    std::uint8_t buttons = 0xA5, beams = 0x5A;
    io.jvs_poll(&buttons, &beams);
    EXPECT_EQ(buttons, 0xA5);
    EXPECT_EQ(beams, 0x5A);
    std::uint16_t total = 0xBEEF;
    io.jvs_read_coin_counter(&total);
    EXPECT_EQ(total, 0xBEEF);

    const std::vector<DWORD> threads_at_load = thread_ids();
    sim_set_attached(0);
    EXPECT_EQ(io.slider_init(), E_FAIL);
    EXPECT_EQ(log_records(), std::vector<std::string>{init_failed + "\"Device not found.\""});

    // Configuration and claim failures: the USB error text, bare, and the
    // handle closed again.
    sim_set_attached(1);
    struct open_failure_case {
        int configuration_result;
        int claim_result;
        const char* text;
    };
    const open_failure_case cases[] = {
        {-6, 0, "Busy"}, {-3, 0, "Access"}, {0, -6, "Busy"}, {0, -3, "Access"}, {0, -99, "Other"},
    };
    for (const open_failure_case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.configuration_result != 0 ? " at configuration" : " at claim"));
        sim_set_configuration_result(c.configuration_result);
        sim_set_claim_result(c.claim_result);
        std::size_t records_before = log_records().size();
        std::size_t calls_before = sim_calls(sim_handle_calls).size();

        EXPECT_EQ(io.slider_init(), E_FAIL);
        std::vector<std::string> records = log_records();
        ASSERT_EQ(records.size(), records_before + 1) << records_text();
        EXPECT_EQ(records.back(), init_failed + c.text);
        EXPECT_EQ(sim_open_handle_count(), 0);

        // Opened, configured, perhaps claimed, then only closed: a failed
        // claim leaves no interface to release.
        std::vector<sim_call> calls = sim_calls_after(sim_handle_calls, calls_before);
        std::vector<int> expected = {SIM_CALL_OPEN, SIM_CALL_SET_CONFIGURATION, SIM_CALL_CLOSE};
        if (c.configuration_result == 0) expected.insert(expected.begin() + 2, SIM_CALL_CLAIM);
        ASSERT_EQ(kinds_of(calls), expected);
        EXPECT_EQ(calls[0].vendor, 0x1CCF);
        EXPECT_EQ(calls[0].product, 0x2333);
        EXPECT_EQ(calls[1].number, 1);
        if (c.configuration_result == 0) {
            EXPECT_EQ(calls[2].number, 0);
        }
        for (const sim_call& call : calls) EXPECT_EQ(call.handle, calls[0].handle);
        EXPECT_EQ(calls.back().number, 0) << "interfaces still claimed at the close";
    }
    sim_set_configuration_result(0);
    sim_set_claim_result(0);

    // None of the failures started a thread or a read.
    Sleep(50);
    EXPECT_EQ(sim_reads_made(), 0u);
    EXPECT_EQ(new_threads(threads_at_load), "");

    std::size_t records_before = log_records().size();
    EXPECT_EQ(io.slider_init(), 0);
    EXPECT_TRUE(wait_for([] { return sim_reads_made() >= 10; }));
    EXPECT_EQ(threads_since(threads_at_load).size(), 1u) << new_threads(threads_at_load);
    EXPECT_EQ(log_records().size(), records_before) << records_text();
    EXPECT_EQ(sim_open_handle_count(), 1);
    EXPECT_EQ(sim_call_count(SIM_CALL_INIT), 1u) << "one USB context per process";
    EXPECT_EQ(sim_misuse_count(), 0u);
}

TEST_P(DeviceLifecycle, SecondInitReleasesItsHandleAndKeepsTheFirstAndOneInputThread) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"second-init");
    ASSERT_NE(io.module, nullptr);

    const std::vector<DWORD> threads_at_load = thread_ids();
    ASSERT_EQ(io.slider_init(), 0);
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 10; }));
    const std::vector<DWORD> input_thread = threads_since(threads_at_load);
    ASSERT_EQ(input_thread.size(), 1u);
    sim_call first_open{};
    ASSERT_TRUE(sim_get_last_call(SIM_CALL_OPEN, &first_open));
    const int first_handle = first_open.handle;
    const std::size_t handle_calls_before = sim_calls(sim_handle_calls).size();
    const std::size_t reads_before = sim_calls(SIM_MASK(SIM_CALL_INTERRUPT)).size();

    EXPECT_EQ(io.slider_init(), E_FAIL);
    EXPECT_EQ(log_records(), std::vector<std::string>{init_failed + "\"Could not store device handle\""});

    // The second handle was opened and claimed, then released: its
    // interface first, then the handle.
    std::vector<sim_call> calls = sim_calls_after(sim_handle_calls, handle_calls_before);
    ASSERT_EQ(kinds_of(calls), (std::vector<int>{SIM_CALL_OPEN, SIM_CALL_SET_CONFIGURATION, SIM_CALL_CLAIM,
                                                 SIM_CALL_RELEASE, SIM_CALL_CLOSE}));
    const int second_handle = calls[0].handle;
    EXPECT_NE(second_handle, first_handle);
    for (const sim_call& call : calls) EXPECT_EQ(call.handle, second_handle);
    EXPECT_EQ(calls[3].number, 0);
    EXPECT_EQ(calls[3].result, 0);
    EXPECT_EQ(calls[4].number, 0) << "interfaces still claimed at the close";
    EXPECT_EQ(sim_open_handle_count(), 1);

    // Reads go on from the one input thread, on the first handle; the
    // lights use the first handle too.
    const unsigned long long reads_now = sim_reads_made();
    EXPECT_TRUE(wait_for([&] { return sim_reads_made() >= reads_now + 50; }));
    EXPECT_EQ(threads_since(threads_at_load), input_thread);
    std::vector<sim_call> reads = sim_calls_after(SIM_MASK(SIM_CALL_INTERRUPT), reads_before);
    ASSERT_FALSE(reads.empty());
    for (const sim_call& read : reads) ASSERT_EQ(read.handle, first_handle);
    io.led_set_colors(0, colours);
    sim_bulk_packet packet{};
    ASSERT_TRUE(sim_get_bulk_packet(0, &packet));
    EXPECT_EQ(packet.handle, first_handle);
    EXPECT_EQ(sim_misuse_count(), 0u);
}

TEST_P(DeviceLifecycle, SliderStartAndStopRunOneThreadWithItsOwnCallback) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"start-stop");
    ASSERT_NE(io.module, nullptr);
    ASSERT_EQ(io.slider_init(), 0);
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 10; }));
    const std::vector<DWORD> threads_before = thread_ids();

    // Stop without a start and a start without a callback do nothing.
    io.slider_stop();
    io.slider_start(nullptr);
    Sleep(20);
    EXPECT_EQ(new_threads(threads_before), "");

    // A second start while a thread runs changes nothing: the first
    // callback keeps being called.
    io.slider_start(recorder<0>);
    ASSERT_TRUE(wait_for([] { return callback_count(0) >= 5; }));
    const std::vector<DWORD> slider_thread = threads_since(threads_before);
    EXPECT_EQ(slider_thread.size(), 1u);
    io.slider_start(recorder<1>);
    const std::uint64_t first_calls = callback_count(0);
    EXPECT_TRUE(wait_for([&] { return callback_count(0) >= first_calls + 50; }));
    EXPECT_EQ(callback_count(1), 0u);
    EXPECT_EQ(threads_since(threads_before), slider_thread);

    // After stop has returned the first callback is not called again.
    io.slider_stop();
    const std::uint64_t after_stop = callback_count(0);
    EXPECT_TRUE(wait_for([&] { return threads_since(threads_before).empty(); }));
    Sleep(30);
    EXPECT_EQ(callback_count(0), after_stop);

    // Start again: a new thread with the new callback.
    io.slider_start(recorder<1>);
    EXPECT_TRUE(wait_for([] { return callback_count(1) >= 20; }));
    EXPECT_EQ(threads_since(threads_before).size(), 1u);
    EXPECT_EQ(callback_count(0), after_stop);
    io.slider_stop();
    const std::uint64_t second_after_stop = callback_count(1);
    Sleep(30);
    EXPECT_EQ(callback_count(1), second_after_stop);

    // The input thread does not stop with the slider: reports keep landing.
    const unsigned long long delivered = sim_reports_delivered();
    EXPECT_TRUE(wait_for([&] { return sim_reports_delivered() >= delivered + 50; }));

    EXPECT_EQ(log_records(), std::vector<std::string>{});
}

TEST_P(DeviceLifecycle, SliderStartedBeforeInitNeverCallsBackUntilStoppedAndStarted) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"start-before-init");
    ASSERT_NE(io.module, nullptr);

    {
        // The slider thread gets to run only once init has filled the block
        // slot: what it does then was decided by the start.
        loader_lock_hold late_threads;
        ASSERT_TRUE(late_threads.held());
        io.slider_start(recorder<0>);
        ASSERT_EQ(io.slider_init(), 0);
    }
    ASSERT_TRUE(wait_for([] { return sim_reads_made() >= 10; }));
    const std::vector<DWORD> threads_after_init = thread_ids();
    Sleep(50);
    EXPECT_EQ(callback_count(0), 0u);

    // The ended thread still fills the slot: another start does nothing.
    io.slider_start(recorder<1>);
    Sleep(50);
    EXPECT_EQ(callback_count(1), 0u);
    EXPECT_EQ(new_threads(threads_after_init), "");

    io.slider_stop();
    io.slider_start(recorder<1>);
    EXPECT_TRUE(wait_for([] { return callback_count(1) >= 20; }));
    EXPECT_EQ(callback_count(0), 0u);
    io.slider_stop();
    EXPECT_EQ(log_records(), std::vector<std::string>{});
}

TEST_P(DeviceLifecycle, BlockAcquisitionFailureKeepsTheLightsButNoSlider) {
    RUN_IN_OWN_PROCESS();
    std::wstring folder = fresh_folder(L"no-block");
    sim_set_variant(variant());
    // A file where the backing folder belongs: the folder cannot be made.
    ASSERT_TRUE(write_file(folder + L"\\slidebridge", "x", 1));
    host::chuni_io io = load_device_side(variant());
    ASSERT_NE(io.module, nullptr);
    const std::vector<DWORD> threads_at_load = thread_ids();

    EXPECT_EQ(io.slider_init(), E_FAIL);
    const std::string message =
        "\"Failed to create/open shared memory fcfe5b1100568d65af167d81acbed71d: An unexpected OS error occurred, "
        "os error 183\"";
    EXPECT_EQ(count_records(error_prefix + "Could not acquire shared memory: " + message), 1u) << records_text();
    // The input thread fails the same way and ends before its first read.
    EXPECT_TRUE(wait_for([&] {
        return count_records(error_prefix + "Could not obtain shared memory for controller input: " + message) == 1;
    })) << records_text();
    EXPECT_TRUE(wait_for([&] { return threads_since(threads_at_load).empty(); }));
    EXPECT_EQ(log_records().size(), 2u) << records_text();
    EXPECT_EQ(sim_reads_made(), 0u);

    // The device is open: both colour calls send.
    io.led_set_colors(0, colours);
    io.slider_set_leds(colours);
    EXPECT_EQ(sim_call_count(SIM_CALL_BULK), 2u);

    // No block for a slider thread.
    io.slider_start(recorder<0>);
    Sleep(50);
    EXPECT_EQ(callback_count(0), 0u);
    io.slider_stop();

    // Every later init fails: the device slot is taken.
    EXPECT_EQ(io.slider_init(), E_FAIL);
    EXPECT_EQ(log_records().back(), init_failed + "\"Could not store device handle\"");
    EXPECT_EQ(sim_open_handle_count(), 1);
    EXPECT_EQ(sim_reads_made(), 0u);
}

TEST_P(DeviceLifecycle, UsbContextFailureEndsTheProcessWithItsMessage) {
    if (!is_child()) {
        child_result child = run_current_test_in_child();
        ASSERT_TRUE(child.finished) << child.out << child.err;
        // Neither a pass (0), a test failure (1) nor the end of the test.
        EXPECT_NE(child.exit_code, 0u);
        EXPECT_NE(child.exit_code, 1u) << child.out << child.err;
        EXPECT_EQ(child.out.find("[       OK ]"), std::string::npos) << child.out;
        EXPECT_EQ(child.err, "Can't init Global usb context, error NotSupported\n") << child.out;
        return;
    }
    host::chuni_io io = start(L"fatal");
    ASSERT_NE(io.module, nullptr);
    sim_set_init_result(-12);
    io.slider_init();
    ADD_FAILURE() << "chuni_io_slider_init returned";
}

namespace {

// ---- A host that unloads the DLL ----------------------------------------

std::wstring loaded_dll_name(int variant) { return slidebridge::dll_file_name(variant, slidebridge::word_size::x86); }

}  // namespace

// The host's FreeLibrary does not unmap code that the library's threads
// still run: the input thread reads on, the slider thread calls back.
TEST_P(DeviceLifecycle, FreeLibraryLeavesTheRunningThreadsTheirCode) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"free-library");
    ASSERT_NE(io.module, nullptr);
    ASSERT_EQ(io.slider_init(), 0);
    io.slider_start(recorder<0>);
    ASSERT_TRUE(wait_for([] { return callback_count(0) >= 5; }));

    ASSERT_TRUE(FreeLibrary(io.module));
    const std::uint64_t calls = callback_count(0);
    const unsigned long long reads = sim_reads_made();
    EXPECT_TRUE(wait_for([&] { return callback_count(0) >= calls + 50 && sim_reads_made() >= reads + 50; }));
    EXPECT_EQ(GetModuleHandleW(loaded_dll_name(variant()).c_str()), io.module);
    EXPECT_EQ(log_records(), std::vector<std::string>{});
}

// A host thread that wrote a record ends normally after the host's
// FreeLibrary: the library stays loaded, so that thread's exit does not
// become the library's detach.
TEST_P(DeviceLifecycle, AThreadThatLoggedEndsAfterFreeLibrary) {
    RUN_IN_OWN_PROCESS();
    host::chuni_io io = start(L"free-library-logged");
    ASSERT_NE(io.module, nullptr);
    sim_set_attached(0);
    test_support::parked_call host_thread([&io] { return io.slider_init(); });
    ASSERT_TRUE(host_thread.wait_until_made());
    EXPECT_EQ(host_thread.status.load(), E_FAIL);
    EXPECT_EQ(log_records(), std::vector<std::string>{init_failed + "\"Device not found.\""});

    ASSERT_TRUE(FreeLibrary(io.module));
    EXPECT_TRUE(host_thread.release_and_join(10000)) << "the thread did not end within 10 s";
}

INSTANTIATE_TEST_SUITE_P(Variants, DeviceLifecycle, every_variant(), variant_name);
