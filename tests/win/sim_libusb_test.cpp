// Self-test of the simulated TASOLLER (the test-only libusb-1.0.dll), the
// device as the library opens it: its exports, opening and setup as the
// library does them, the device list, an unplug, misuse, a reset and the
// environment it reads at load. Reads and writes are in sim_transfers_test,
// the generated reports in sim_modes_test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim_test_support.h"

namespace {

using namespace sim_test;

const char* const usb_entry_points[] = {
    "libusb_init",           "libusb_open_device_with_vid_pid", "libusb_set_configuration", "libusb_claim_interface",
    "libusb_release_interface", "libusb_close",                "libusb_interrupt_transfer", "libusb_bulk_transfer",
};

TEST(SimExports, EveryEntryPointHasItsPlainName) {
    ASSERT_NE(module, nullptr) << "could not load " << sim_path();
    for (const char* name : usb_entry_points) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    }
    EXPECT_EQ(GetProcAddress(module, "libusb_init@4"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "_libusb_init@4"), nullptr);
    EXPECT_NE(GetProcAddress(module, "sim_reset"), nullptr);
}

TEST_F(SimTest, OpeningLikeTheLibraryIsRecordedInOrder) {
    libusb_context* context = nullptr;
    ASSERT_EQ(usb.init(&context), 0);
    EXPECT_NE(context, nullptr);
    libusb_device_handle* handle = open();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(usb.set_configuration(handle, 1), 0);
    EXPECT_EQ(usb.claim_interface(handle, 0), 0);
    EXPECT_EQ(sim.open_handle_count(), 1);
    EXPECT_EQ(usb.release_interface(handle, 0), 0);
    close(handle);
    EXPECT_EQ(sim.open_handle_count(), 0);

    sim_call calls[8];
    ASSERT_EQ(sim.get_calls(SIM_MASK_ALL, calls, 8), 6);
    const int kinds[] = {SIM_CALL_INIT,  SIM_CALL_OPEN,    SIM_CALL_SET_CONFIGURATION,
                         SIM_CALL_CLAIM, SIM_CALL_RELEASE, SIM_CALL_CLOSE};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(calls[i].kind, kinds[i]) << i;
        EXPECT_EQ(calls[i].result, 0) << i;
    }
    EXPECT_EQ(calls[1].vendor, vendor);
    EXPECT_EQ(calls[1].product, product);
    EXPECT_NE(calls[1].handle, 0);
    for (int i = 2; i < 6; ++i) {
        EXPECT_EQ(calls[i].handle, calls[1].handle) << i;
    }
    EXPECT_EQ(calls[2].number, 1);
    EXPECT_EQ(calls[3].number, 0);
    EXPECT_EQ(calls[4].number, 0);
    EXPECT_EQ(calls[5].number, 0);  // nothing left claimed at the close
    EXPECT_EQ(sim.call_count(SIM_CALL_CLAIM), 1u);
    EXPECT_EQ(sim.call_count(0), 6u);
    EXPECT_EQ(sim.misuse_count(), 0u);
}

TEST_F(SimTest, OpenFindsOnlyAnAttachedController) {
    struct open_case {
        int attached;
        std::uint16_t vendor;
        std::uint16_t product;
        bool found;
    };
    const open_case cases[] = {
        {1, vendor, product, true},  {0, vendor, product, false}, {1, 0x1CCE, product, false},
        {1, vendor, 0x2334, false},  {1, product, vendor, false},
    };
    for (const open_case& c : cases) {
        sim.set_attached(c.attached);
        libusb_device_handle* handle = usb.open_device_with_vid_pid(nullptr, c.vendor, c.product);
        EXPECT_EQ(handle != nullptr, c.found) << c.attached << " " << c.vendor << ":" << c.product;
        sim_call call{};
        ASSERT_EQ(sim.get_last_call(SIM_CALL_OPEN, &call), 1);
        EXPECT_EQ(call.vendor, c.vendor);
        EXPECT_EQ(call.product, c.product);
        EXPECT_EQ(call.handle != 0, c.found);
        if (handle) {
            usb.close(handle);
        }
    }
    EXPECT_EQ(sim.open_handle_count(), 0);
}

TEST_F(SimTest, SetupStepsReturnTheScriptedCodes) {
    sim.set_init_result(-99);
    libusb_context* context = nullptr;
    EXPECT_EQ(usb.init(&context), -99);
    EXPECT_EQ(context, nullptr);

    libusb_device_handle* handle = open();
    ASSERT_NE(handle, nullptr);
    sim.set_configuration_result(-6);
    EXPECT_EQ(usb.set_configuration(handle, 1), -6);
    sim.set_configuration_result(0);
    EXPECT_EQ(usb.set_configuration(handle, 1), 0);
    EXPECT_EQ(usb.set_configuration(handle, 2), -5);  // the controller has one configuration

    sim.set_claim_result(-3);
    EXPECT_EQ(usb.claim_interface(handle, 0), -3);
    EXPECT_EQ(usb.release_interface(handle, 0), -5);  // the failed claim claimed nothing
    sim.set_claim_result(0);
    EXPECT_EQ(usb.claim_interface(handle, 1), -5);
    EXPECT_EQ(usb.claim_interface(handle, 0), 0);

    sim_call calls[16];
    int count = sim.get_calls(SIM_MASK(SIM_CALL_SET_CONFIGURATION) | SIM_MASK(SIM_CALL_CLAIM), calls, 16);
    ASSERT_EQ(count, 6);
    const int results[] = {-6, 0, -5, -3, -5, 0};
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(calls[i].result, results[i]) << i;
    }
    EXPECT_EQ(sim.misuse_count(), 0u);
}

TEST_F(SimTest, DeviceListHasTheAddedDevicesThenTheController) {
    using list_fn = long(USB_CALL*)(libusb_context*, void***);
    using free_fn = void(USB_CALL*)(void**, int);
    using descriptor_fn = int(USB_CALL*)(void*, unsigned char*);
    using open_fn = int(USB_CALL*)(void*, libusb_device_handle**);
    struct version {
        std::uint16_t major, minor, micro, nano;
        const char* rc;
        const char* describe;
    };
    using version_fn = const version*(USB_CALL*)();
    list_fn get_list = nullptr;
    free_fn free_list = nullptr;
    descriptor_fn get_descriptor = nullptr;
    open_fn open_device = nullptr;
    version_fn get_version = nullptr;
    decltype(&sim_add_device) add_device = nullptr;
    decltype(&sim_set_open_result) set_open_result = nullptr;
    using slidebridge::platform::resolve_entry_point;
    std::string missing;
    resolve_entry_point(module, "libusb_get_device_list", get_list, missing);
    resolve_entry_point(module, "libusb_free_device_list", free_list, missing);
    resolve_entry_point(module, "libusb_get_device_descriptor", get_descriptor, missing);
    resolve_entry_point(module, "libusb_open", open_device, missing);
    resolve_entry_point(module, "libusb_get_version", get_version, missing);
    resolve_entry_point(module, "sim_add_device", add_device, missing);
    resolve_entry_point(module, "sim_set_open_result", set_open_result, missing);
    ASSERT_EQ(missing, "");

    const version* v = get_version();
    EXPECT_EQ(v->major * 1000000 + v->minor * 10000 + v->micro * 100, 1002600);
    EXPECT_EQ(v->nano, 11724);

    // (ids, open result) as listed, and what libusb_open returns for each.
    struct listed {
        std::uint16_t vendor, product;
        int open_result;
    };
    ASSERT_EQ(add_device(0x046D, 0xC52B, -12), 0);
    ASSERT_EQ(add_device(0x1CCF, 0x2333, -5), 0);
    set_open_result(-3);
    const listed expected[] = {{0x046D, 0xC52B, -12}, {0x1CCF, 0x2333, -5}, {0x1CCF, 0x2333, -3}};
    void** list = nullptr;
    ASSERT_EQ(get_list(nullptr, &list), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(list[i], nullptr);
        unsigned char descriptor[18] = {};
        ASSERT_EQ(get_descriptor(list[i], descriptor), 0);
        EXPECT_EQ(descriptor[0], 18);
        EXPECT_EQ(descriptor[8] | descriptor[9] << 8, expected[i].vendor) << i;
        EXPECT_EQ(descriptor[10] | descriptor[11] << 8, expected[i].product) << i;
        libusb_device_handle* handle = nullptr;
        EXPECT_EQ(open_device(list[i], &handle), expected[i].open_result) << i;
        EXPECT_EQ(handle, nullptr) << i;
    }
    EXPECT_EQ(list[3], nullptr);
    // As libusb's: the first device with the ids, and null when its open fails.
    EXPECT_EQ(open(), nullptr);

    set_open_result(0);
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(open_device(list[2], &handle), 0);
    ASSERT_NE(handle, nullptr);
    opened.push_back(handle);
    free_list(list, 1);

    sim.set_attached(0);
    ASSERT_EQ(get_list(nullptr, &list), 2);
    free_list(list, 1);
    sim.reset();  // back to the controller alone
    ASSERT_EQ(get_list(nullptr, &list), 1);
    free_list(list, 1);
    EXPECT_EQ(sim.misuse_count(), 0u);
}

TEST_F(SimTest, UnplugKillsOpenHandlesForGood) {
    libusb_device_handle* old_handle = open_claimed();
    ASSERT_NE(old_handle, nullptr);
    unsigned char buffer[240] = {};
    ASSERT_EQ(read(old_handle, buffer, 11).result, 0);

    sim.set_attached(0);
    read_outcome outcome = read(old_handle, buffer, 11, 10000);
    EXPECT_EQ(outcome.result, -4);
    EXPECT_EQ(outcome.transferred, 0);
    int transferred = -1;
    EXPECT_EQ(usb.bulk_transfer(old_handle, led_endpoint, buffer, 240, &transferred, 20), -4);
    EXPECT_EQ(transferred, 0);
    EXPECT_EQ(open(), nullptr);

    sim.set_attached(1);
    EXPECT_EQ(read(old_handle, buffer, 11, 10000).result, -4);
    EXPECT_EQ(usb.set_configuration(old_handle, 1), -4);
    libusb_device_handle* new_handle = open_claimed();
    ASSERT_NE(new_handle, nullptr);
    EXPECT_NE(new_handle, old_handle);
    EXPECT_EQ(read(new_handle, buffer, 11).result, 0);
    EXPECT_EQ(usb.bulk_transfer(new_handle, led_endpoint, buffer, 240, &transferred, 20), 0);
    EXPECT_EQ(read(old_handle, buffer, 11, 10000).result, -4);
    EXPECT_EQ(sim.misuse_count(), 0u);
}

TEST_F(SimTest, MisuseIsCountedAndRejected) {
    libusb_device_handle* handle = open();
    ASSERT_NE(handle, nullptr);
    unsigned char buffer[240] = {};
    int transferred = -1;
    EXPECT_EQ(read(handle, buffer, 11).result, -5);  // interface 0 not claimed
    EXPECT_EQ(sim.misuse_count(), 1u);
    ASSERT_EQ(usb.claim_interface(handle, 0), 0);
    EXPECT_EQ(usb.interrupt_transfer(handle, 0x81, buffer, 11, &transferred, 20), -5);
    EXPECT_EQ(usb.bulk_transfer(handle, 0x02, buffer, 240, &transferred, 20), -5);
    EXPECT_EQ(usb.interrupt_transfer(handle, input_endpoint, nullptr, 11, &transferred, 20), -2);
    EXPECT_EQ(transferred, 0);
    EXPECT_EQ(sim.misuse_count(), 4u);
    close(handle);
    EXPECT_EQ(read(handle, buffer, 11).result, -4);
    usb.close(handle);
    EXPECT_EQ(sim.misuse_count(), 6u);
    auto bogus = reinterpret_cast<libusb_device_handle*>(buffer);
    EXPECT_EQ(usb.claim_interface(bogus, 0), -4);
    EXPECT_EQ(sim.misuse_count(), 7u);
}

TEST_F(SimTest, ResetRestoresDefaultsButKeepsHandles) {
    libusb_device_handle* kept = open_claimed();
    libusb_device_handle* dead = open_claimed();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(dead, nullptr);
    sim.set_attached(0);
    close(dead);
    dead = nullptr;
    sim.set_init_result(-1);
    sim.set_configuration_result(-6);
    sim.set_claim_result(-3);
    sim.set_variant(2);
    sim.set_mode(SIM_MODE_PATTERN);
    sim.set_report_rate(0);
    sim.queue_read_result(-7, 0);
    sim.queue_bulk_result(-7, 0);

    sim.reset();
    EXPECT_EQ(sim.call_count(0), 0u);
    EXPECT_EQ(sim.reads_made(), 0u);
    EXPECT_EQ(sim.misuse_count(), 0u);
    EXPECT_EQ(sim.get_variant(), 1);
    EXPECT_EQ(sim.get_mode(), SIM_MODE_STATIC);
    sim_bulk_packet packet{};
    EXPECT_EQ(sim.get_bulk_packet(0, &packet), 0);

    // The unplug killed `kept`; the reset does not bring it back.
    unsigned char buffer[240];
    EXPECT_EQ(read(kept, buffer, 11, 10000).result, -4);
    libusb_device_handle* handle = open_claimed();  // init, attach, configuration and claim are back
    ASSERT_NE(handle, nullptr);
    std::memset(buffer, 0xEE, sizeof buffer);
    read_outcome outcome = read(handle, buffer, 240);
    EXPECT_EQ(outcome.result, 0);  // 1000 Hz, nothing scripted
    EXPECT_EQ(outcome.transferred, 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(buffer[i], 0) << i;
    }
    int transferred = 0;
    EXPECT_EQ(usb.bulk_transfer(handle, led_endpoint, buffer, 240, &transferred, 20), 0);
    EXPECT_EQ(transferred, 240);
    EXPECT_EQ(sim.open_handle_count(), 2);
}

TEST(SimEnvironment, ChoosesModeAndVariantAtLoad) {
    ASSERT_NE(module, nullptr);
    unload_sim();
    SetEnvironmentVariableA("SLIDEBRIDGE_SIM", "player");
    SetEnvironmentVariableA("SLIDEBRIDGE_SIM_VARIANT", "2");
    ASSERT_TRUE(load_sim());
    EXPECT_EQ(sim.get_mode(), SIM_MODE_PLAYER);
    EXPECT_EQ(sim.get_variant(), 2);
    sim.set_mode(SIM_MODE_STATIC);
    sim.set_variant(1);
    sim.reset();
    EXPECT_EQ(sim.get_mode(), SIM_MODE_PLAYER);
    EXPECT_EQ(sim.get_variant(), 2);

    unload_sim();
    SetEnvironmentVariableA("SLIDEBRIDGE_SIM", nullptr);
    SetEnvironmentVariableA("SLIDEBRIDGE_SIM_VARIANT", nullptr);
    ASSERT_TRUE(load_sim());
    EXPECT_EQ(sim.get_mode(), SIM_MODE_STATIC);
    EXPECT_EQ(sim.get_variant(), 1);
}

}  // namespace
