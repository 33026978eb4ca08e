// The JVS-side build's life in one process: nothing happens before a
// successful chuni_io_jvs_init, the first init creates the shared block, a
// second init keeps the first handle and view, and a failed init keeps what the
// slot held.
#include <atomic>

#include "jvs_test_support.h"

using namespace jvs_test;
using test_support::block_file_in;
using test_support::file_exists;

namespace {

const std::string failed_acquire_record =
    "ERROR slidebridge -> Could not acquire shared memory: \"Failed to create/open shared memory "
    "fcfe5b1100568d65af167d81acbed71d: An unexpected OS error occurred, os error 183\"\n";

// A file where the backing folder belongs: the block can be neither created
// nor opened.
void take_block_folder_with_a_file(const std::wstring& temp) {
    HANDLE file = CreateFileW((temp + L"\\slidebridge").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

std::atomic<bool> slider_callback_called{false};
void slider_callback(const std::uint8_t*) { slider_callback_called = true; }

}  // namespace

class JvsLifecycle : public jvs_scenario {};

TEST_P(JvsLifecycle, NothingBeforeInitThenCreateReinitAndFailedInit) {
    RUN_IN_OWN_PROCESS();
    test_support::record_capture records(L"records.txt");
    const std::wstring block_folder = temp + L"\\slidebridge";
    // Report byte 3 with only the test input set, and with only beam 0 set.
    const std::uint8_t test_input = layout->test.mask;
    const std::uint8_t beam_0 = layout->beams[0].mask;

    // The device side's exports do nothing in this build: no block, no
    // thread, no record.
    EXPECT_EQ(io.get_api_version(), 0x0102);
    EXPECT_EQ(io.slider_init(), 0);
    EXPECT_EQ(io.led_init(), 0);
    const std::uint8_t rgb[256] = {};
    io.slider_start(slider_callback);
    io.slider_set_leds(rgb);
    io.led_set_colors(0, rgb);
    Sleep(20);
    io.slider_stop();
    EXPECT_FALSE(slider_callback_called);
    EXPECT_FALSE(file_exists(block_folder));

    // Before init, with all three keys held: the host's bytes stay as they
    // were.
    std::uint8_t buttons = 0xA5, beams = 0x5A;
    std::uint16_t total = 0xBEEF;
    for (WORD key : {default_test_key, default_service_key, default_coin_key}) press(key);
    io.jvs_poll(&buttons, &beams);
    io.jvs_read_coin_counter(&total);
    EXPECT_EQ(buttons, 0xA5);
    EXPECT_EQ(beams, 0x5A);
    EXPECT_EQ(total, 0xBEEF);

    // A failed first init: E_FAIL, one record, and still nothing happens.
    take_block_folder_with_a_file(temp);
    EXPECT_EQ(io.jvs_init(), E_FAIL);
    EXPECT_EQ(records.take(), failed_acquire_record);
    io.jvs_poll(&buttons, &beams);
    io.jvs_read_coin_counter(&total);
    EXPECT_EQ(buttons, 0xA5);
    EXPECT_EQ(beams, 0x5A);
    EXPECT_EQ(total, 0xBEEF);
    // No call queried a key: each press is still unqueried after release.
    for (WORD key : {default_test_key, default_service_key, default_coin_key}) {
        release(key);
        EXPECT_TRUE(unqueried_press(key)) << "key " << key << " was sampled before a block was open";
    }

    // Init with no block creates it: a backing file of the report's size,
    // all zero.
    ASSERT_TRUE(DeleteFileW(block_folder.c_str()));
    const int handles_before_init = handle_count();
    const int views_before_init = mapped_view_count();
    EXPECT_EQ(io.jvs_init(), 0);
    EXPECT_EQ(records.take(), "");
    EXPECT_GT(handle_count(), handles_before_init);
    EXPECT_EQ(mapped_view_count(), views_before_init + 1);
    EXPECT_EQ(file_size(block_file_in(temp)), static_cast<long long>(report_size));
    block_view block;
    ASSERT_TRUE(block.is_open());
    for (std::size_t i = 0; i < report_size; ++i) EXPECT_EQ(block.bytes[i], 0) << "byte " << i;
    io.jvs_poll(&buttons, &beams);
    EXPECT_EQ(buttons, 0x00);
    EXPECT_EQ(beams, 0x00);
    // The coin presses before init were not counted.
    EXPECT_EQ(coin_total(), 0);

    // Null pointers, with the block open and its test input set: nothing is
    // written and no key is queried.
    block.bytes[3] = test_input;
    press(default_test_key);
    press(default_service_key);
    buttons = 0xA5;
    beams = 0x5A;
    io.jvs_poll(&buttons, nullptr);
    io.jvs_poll(nullptr, &beams);
    io.jvs_poll(nullptr, nullptr);
    EXPECT_EQ(buttons, 0xA5);
    EXPECT_EQ(beams, 0x5A);
    for (WORD key : {default_test_key, default_service_key}) {
        release(key);
        EXPECT_TRUE(unqueried_press(key)) << "key " << key << " was sampled by a poll with a null pointer";
    }
    press(default_coin_key);
    io.jvs_read_coin_counter(nullptr);
    release(default_coin_key);
    GetAsyncKeyState(default_coin_key);
    block.bytes[3] = 0;

    // One coin, then a second init: it opens the same block, keeps the first
    // handle and view and gives back the one it acquired (the process holds
    // no more than before), and the counter keeps its value.
    const std::uint16_t coins = coin_total();
    press(default_coin_key);
    EXPECT_EQ(coin_total(), coins + 1);
    release(default_coin_key);
    EXPECT_EQ(coin_total(), coins + 1);
    const int handles_open = handle_count();
    const int views_open = mapped_view_count();
    EXPECT_EQ(io.jvs_init(), 0);
    EXPECT_EQ(records.take(), "");
    EXPECT_EQ(handle_count(), handles_open);
    EXPECT_EQ(mapped_view_count(), views_open);
    block.bytes[3] = beam_0;
    io.jvs_poll(&buttons, &beams);
    EXPECT_EQ(buttons, 0x00);
    EXPECT_EQ(beams, 0x01);
    EXPECT_EQ(coin_total(), coins + 1);

    // A failed init after a successful one: E_FAIL, one record, nothing left
    // open, and polls go on reading the block in the slot.
    take_block_folder_with_a_file(test_support::use_fresh_temp_folder(L"broken"));
    EXPECT_EQ(io.jvs_init(), E_FAIL);
    EXPECT_EQ(records.take(), failed_acquire_record);
    EXPECT_EQ(handle_count(), handles_open);
    EXPECT_EQ(mapped_view_count(), views_open);
    block.bytes[3] = test_input;
    io.jvs_poll(&buttons, &beams);
    EXPECT_EQ(buttons, 0x01);
    EXPECT_EQ(beams, 0x00);
    press(default_coin_key);
    EXPECT_EQ(coin_total(), coins + 2);
    release(default_coin_key);
    EXPECT_EQ(records.take(), "");
}

// A host thread that wrote a record ends normally after the host's
// FreeLibrary: the library stays loaded, so that thread's exit does not
// become the library's detach.
TEST_P(JvsLifecycle, AThreadThatLoggedEndsAfterFreeLibrary) {
    RUN_IN_OWN_PROCESS();
    test_support::record_capture records(L"records.txt");
    take_block_folder_with_a_file(temp);
    test_support::parked_call host_thread([this] { return io.jvs_init(); });
    ASSERT_TRUE(host_thread.wait_until_made());
    EXPECT_EQ(host_thread.status.load(), E_FAIL);
    EXPECT_EQ(records.take(), failed_acquire_record);

    const std::wstring dll = x64_dll_path(variant);
    ASSERT_TRUE(FreeLibrary(io.module));
    EXPECT_TRUE(host_thread.release_and_join(10000)) << "the thread did not end within 10 s";
    EXPECT_EQ(GetModuleHandleW(dll.c_str()), io.module) << "the library stays loaded";
}

INSTANTIATE_TEST_SUITE_P(Variants, JvsLifecycle, every_variant(), variant_name);
