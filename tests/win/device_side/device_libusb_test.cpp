// The x86 DLLs with the real libusb-1.0.dll and without any: the DLLs of
// the dist folder beside the real libusb, and a copy of a DLL in a folder
// of its own. This program lives outside the simulated controller's folder,
// so the normal DLL search finds no libusb-1.0.dll either.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "device_harness.h"
#include "test_folders.h"

using namespace device_test;

namespace {

const std::string init_failed = "ERROR slidebridge -> Could not initialize controller: ";

class DeviceLibusb : public variant_scenario {
protected:
    std::wstring dll_name() const { return slidebridge::dll_file_name(variant(), slidebridge::word_size::x86); }
};

}  // namespace

TEST_P(DeviceLibusb, RealLibusbWithoutAControllerReportsDeviceNotFound) {
    RUN_IN_OWN_PROCESS();
    fresh_folder(L"real-libusb");
    const std::wstring dist = windows_path(SLIDEBRIDGE_TEST_DIST_DIR) + L"\\";
    ASSERT_TRUE(test_support::file_exists(dist + L"libusb-1.0.dll"));
    host::chuni_io io = load_device_side(variant(), nullptr, dist);
    ASSERT_NE(io.module, nullptr);

    EXPECT_EQ(io.slider_init(), E_FAIL);
    EXPECT_EQ(log_records(), std::vector<std::string>{init_failed + "\"Device not found.\""});
    // The module that was used is the one beside the DLL.
    HMODULE usb = GetModuleHandleW(L"libusb-1.0.dll");
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(lstrcmpiW(host::module_path(usb).c_str(), (dist + L"libusb-1.0.dll").c_str()), 0);
}

TEST_P(DeviceLibusb, MissingLibusbIsReportedAndLoadedByALaterInit) {
    RUN_IN_OWN_PROCESS();
    const std::wstring folder = fresh_folder(L"no-libusb") + L"\\";
    const std::wstring sim = windows_path(SLIDEBRIDGE_TEST_SIM_DIR) + L"\\";
    ASSERT_TRUE(CopyFileW((sim + dll_name()).c_str(), (folder + dll_name()).c_str(), TRUE));
    host::chuni_io io = load_device_side(variant(), nullptr, folder);
    ASSERT_NE(io.module, nullptr);

    EXPECT_EQ(io.slider_init(), E_FAIL);
    std::vector<std::string> records = log_records();
    ASSERT_EQ(records.size(), 1u) << records_text();
    // The module's name and the OS error, as a quoted message.
    const std::string start = init_failed + "\"libusb-1.0.dll could not be loaded: ";
    EXPECT_EQ(records[0].rfind(start, 0), 0u) << records[0];
    EXPECT_NE(records[0].find("(os error 126)\""), std::string::npos) << records[0];
    EXPECT_EQ(records[0].back(), '"');

    // Each init tries again: with the simulated controller put beside the
    // DLL the next one opens it.
    ASSERT_TRUE(CopyFileW((sim + L"libusb-1.0.dll").c_str(), (folder + L"libusb-1.0.dll").c_str(), TRUE));
    EXPECT_EQ(io.slider_init(), 0);
    EXPECT_EQ(log_records().size(), 1u) << records_text();
    auto reads_made = reinterpret_cast<unsigned long long (*)()>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"libusb-1.0.dll"), "sim_reads_made")));
    ASSERT_NE(reads_made, nullptr);
    EXPECT_TRUE(wait_for([&] { return reads_made() >= 10; }));
}

// The host loader gives back a DLL that lacks an export: the simulated
// libusb-1.0.dll has none of the chuni_io_* ones.
TEST_P(DeviceLibusb, HostLoaderFreesADllWithoutTheExports) {
    RUN_IN_OWN_PROCESS();
    const std::wstring not_ours = windows_path(SLIDEBRIDGE_TEST_SIM_DIR) + L"\\libusb-1.0.dll";
    ASSERT_EQ(GetModuleHandleW(not_ours.c_str()), nullptr);
    std::string error;
    host::chuni_io io = host::load_chuni_io(not_ours, error);
    EXPECT_EQ(io.module, nullptr);
    EXPECT_EQ(error, "missing export chuni_io_get_api_version");
    EXPECT_EQ(GetModuleHandleW(not_ours.c_str()), nullptr) << "still loaded";
}

INSTANTIATE_TEST_SUITE_P(Variants, DeviceLibusb, every_variant(), variant_name);
