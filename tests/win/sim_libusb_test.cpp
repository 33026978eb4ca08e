// Self-test of the simulated TASOLLER (the test-only libusb-1.0.dll). It
// loads the DLL from this program's folder the way the library does, fills
// the library's own libusb table from it, and drives the controller through
// those entry points while scripting it through the control API.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/chuni_io_host.h"
#include "host/qpc_clock.h"
#include "platform/usb_api.h"
#include "sim_loader.h"

namespace {

using slidebridge::usb_api;
using host::ms_since;
using host::qpc_now;

// Looked up by exact name in SimExports, straight from the module and not through the filled
// table. A renamed or decorated export is therefore reported under its own name.
const char* const usb_entry_points[] = {
    "libusb_init",           "libusb_open_device_with_vid_pid", "libusb_set_configuration", "libusb_claim_interface",
    "libusb_release_interface", "libusb_close",                "libusb_interrupt_transfer", "libusb_bulk_transfer",
};

// The module and the two function tables are shared by all the tests here. load_sim fills them
// together, and they belong together: after unload_sim the tables still hold addresses from the
// freed DLL, so nothing may call through them until load_sim has run again.
HMODULE module;
usb_api usb;
sim_control_api sim;

// The file name is appended with no separator, so program_folder must return a path that ends in
// one. Naming the folder keeps the test from picking up another libusb-1.0.dll through the normal
// DLL search.
std::wstring sim_path() { return host::program_folder() + L"libusb-1.0.dll"; }

// Loads the DLL and resolves every entry point; false when any is missing.
bool load_sim() {
    std::string error;
    module = load_sim_module(sim_path(), usb, sim, error);
    if (!module) std::fprintf(stderr, "%s\n", error.c_str());
    return module != nullptr;
}

// Clearing the handle lets later tests see, through their check for null, that no DLL is loaded.
void unload_sim() {
    FreeLibrary(module);
    module = nullptr;
}

constexpr std::uint16_t vendor = 0x1CCF;
constexpr std::uint16_t product = 0x2333;
// Bit 0x80 of a USB endpoint address marks the direction towards the host, so 0x84 is endpoint 4
// read by the host, and 0x03 is endpoint 3 written by it.
constexpr unsigned char input_endpoint = 0x84;
constexpr unsigned char led_endpoint = 0x03;

// What the library makes of a report, decoded by hand by each variant's
// file apart from the library and the simulator, so that the simulator is
// checked against the report format.
using variant_reports::decoded;
decoded decode(const unsigned char* report, int variant) { return variant_reports::tests_of(variant).decode(report); }

// A report buffer that holds any variant's report.
using report_buffer = unsigned char[slidebridge::longest_report_length()];

// The result of find_variant is dereferenced unchecked, so the number must be that of a listed
// variant.
int report_length(int variant) { return static_cast<int>(slidebridge::find_variant(variant)->report_length); }

// Gives each test a freshly reset simulator and tracks the handles it opens. Handles from open and
// open_claimed are closed in TearDown even when an assertion ends the test early, while close
// takes a handle off that list first. A test that opens a handle some other way must close it or
// add it to the list itself.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(module, nullptr);
        // The tests compare call counts, misuse counts and sequence numbers with exact values, so
        // records of an earlier test must be gone before the body starts.
        sim.reset();
    }

    void TearDown() override {
        // A reset does not close handles, as ResetRestoresDefaultsButKeepsHandles shows, so each
        // one left over is closed here. Otherwise it would still be counted by open_handle_count
        // in a later test.
        for (libusb_device_handle* handle : opened) {
            usb.close(handle);
        }
        sim.reset();
    }

    libusb_device_handle* open() {
        libusb_device_handle* handle = usb.open_device_with_vid_pid(nullptr, vendor, product);
        // A failed open returns null, which must stay off the list because TearDown passes each
        // entry to usb.close.
        if (handle) {
            opened.push_back(handle);
        }
        return handle;
    }

    // Opens the controller as the library does: configuration 1, interface 0.
    libusb_device_handle* open_claimed() {
        libusb_context* context = nullptr;
        EXPECT_EQ(usb.init(&context), 0);
        libusb_device_handle* handle = open();
        EXPECT_NE(handle, nullptr);
        // The null check above is an EXPECT and does not stop the function, so the setup calls
        // need this guard. Callers still have to check the result themselves.
        if (handle) {
            EXPECT_EQ(usb.set_configuration(handle, 1), 0);
            EXPECT_EQ(usb.claim_interface(handle, 0), 0);
        }
        return handle;
    }

    void close(libusb_device_handle* handle) {
        usb.close(handle);
        // Without this, TearDown would close the handle a second time, and a second close counts
        // as misuse in the simulator.
        std::erase(opened, handle);
    }

    struct read_outcome {
        int result;
        int transferred;
    };

    // Reads the input endpoint and returns the result together with the count. The default 20 ms
    // timeout is ample for the 1000 Hz rate that a reset restores, where a report is due each
    // millisecond; tests with slower rates pass a longer one.
    read_outcome read(libusb_device_handle* handle, unsigned char* data, int length, unsigned timeout_ms = 20) {
        // No transfer reports -1 bytes, so a call that leaves the count unwritten shows up in the
        // comparison.
        int transferred = -1;
        int result = usb.interrupt_transfer(handle, input_endpoint, data, length, &transferred, timeout_ms);
        return {result, transferred};
    }

    std::vector<libusb_device_handle*> opened;
};

TEST(SimExports, EveryEntryPointHasItsPlainName) {
    ASSERT_NE(module, nullptr) << "could not load " << sim_path();
    for (const char* name : usb_entry_points) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    }
    // On 32-bit Windows a stdcall function with one pointer argument is decorated as
    // _libusb_init@4. A lookup by plain name would miss such an export, so neither decorated form
    // may appear in its place.
    EXPECT_EQ(GetProcAddress(module, "libusb_init@4"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "_libusb_init@4"), nullptr);
    // A real libusb has no such export, so this also proves that the loaded DLL is the simulator.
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

    // Room for eight records where six are expected, so an unexpected extra call changes the count
    // instead of being cut off.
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
    // The record holds the handle as a number: nonzero after a successful open, and the same
    // number in each later call on that handle.
    EXPECT_NE(calls[1].handle, 0);
    for (int i = 2; i < 6; ++i) {
        EXPECT_EQ(calls[i].handle, calls[1].handle) << i;
    }
    EXPECT_EQ(calls[2].number, 1);
    EXPECT_EQ(calls[3].number, 0);
    EXPECT_EQ(calls[4].number, 0);
    EXPECT_EQ(calls[5].number, 0);  // nothing left claimed at the close
    EXPECT_EQ(sim.call_count(SIM_CALL_CLAIM), 1u);
    // Kind 0 asks for the total over all kinds, here the six calls made above.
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
    // One case is right and each of the others has a single thing wrong: controller detached,
    // vendor off by one, product off by one, and the two ids swapped. The swap catches a search
    // that compares the ids in the wrong order.
    const open_case cases[] = {
        {1, vendor, product, true},  {0, vendor, product, false}, {1, 0x1CCE, product, false},
        {1, vendor, 0x2334, false},  {1, product, vendor, false},
    };
    for (const open_case& c : cases) {
        sim.set_attached(c.attached);
        // Calls the table directly instead of the fixture's open, since the ids vary. The handle
        // is closed within the loop, which is why the open count must be 0 at the end.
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
    // A failed init must leave the context null. The open after it still succeeds, because the
    // scripted code affects init alone and the fixture opens with a null context.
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
    // The mask leaves out init, open and release, so the -5 from the failed release is not among
    // the results. What remains in order is -6, 0, -5 from the configuration calls and -3, -5, 0
    // from the claims.
    int count = sim.get_calls(SIM_MASK(SIM_CALL_SET_CONFIGURATION) | SIM_MASK(SIM_CALL_CLAIM), calls, 16);
    ASSERT_EQ(count, 6);
    const int results[] = {-6, 0, -5, -3, -5, 0};
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(calls[i].result, results[i]) << i;
    }
    // Asking for a missing configuration or interface, or releasing an unclaimed one, fails with a
    // code but does not count as misuse. Transfers without a claim do, as
    // MisuseIsCountedAndRejected shows.
    EXPECT_EQ(sim.misuse_count(), 0u);
}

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
        // The local variable hides the function of the same name, hence the :: on the call.
        int report_length = ::report_length(listed.number);
        for (int i = 0; i < report_length; ++i) {
            // Neighbouring bytes differ, with index 11 holding 0xAB for example, so a piece taken
            // from the wrong offset is noticed.
            report[i] = static_cast<unsigned char>(0xA0 + i);
        }
        ASSERT_EQ(sim.set_report(report, report_length), 0);
        for (std::size_t step = 0; step < reads.size(); ++step) {
            const variant_reports::read_piece& p = reads[step];
            // Larger than the transfer needs and filled with 0xEE, so bytes written past the
            // returned count stand out.
            std::vector<unsigned char> buffer(4096, 0xEE);
            read_outcome outcome = read(handle, buffer.data(), p.length);
            char where[32];
            std::snprintf(where, sizeof where, "v%d read %zu", listed.number, step);
            EXPECT_EQ(outcome.result, 0) << where;
            EXPECT_EQ(outcome.transferred, p.count) << where;
            for (int i = 0; i < 64; ++i) {
                // A piece with first 11 and count 25 must put report byte 11 at buffer[0] and
                // leave buffer[25] at 0xEE.
                unsigned char expected = i < p.count ? report[p.first + i] : 0xEE;
                EXPECT_EQ(buffer[i], expected) << where << " byte " << i;
            }
            // A piece that starts at byte 0 begins a new report, while later pieces come from the
            // same one. Counting these gives the number that reports_delivered must show at the
            // end.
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
    // Reports of variant 2 are 36 bytes long, so a read of 11 leaves 25 bytes kept for this
    // handle.
    ASSERT_EQ(read(first, buffer, 11).transferred, 11);
    EXPECT_EQ(read(second, buffer, 64).transferred, 36);  // a new report, not first's rest
    EXPECT_EQ(read(first, buffer, 64).transferred, 25);
    ASSERT_EQ(read(first, buffer, 11).transferred, 11);
    // The reset drops the 25 kept bytes but leaves the handle open and claimed. It also restores
    // the default variant, so variant 2 is set again; the next read must then give a full 36 bytes
    // and not the remaining 25.
    sim.reset();
    ASSERT_EQ(sim.set_variant(2), 0);
    EXPECT_EQ(read(first, buffer, 64).transferred, 36);
}

TEST_F(SimTest, DeviceListHasTheAddedDevicesThenTheController) {
    using list_fn = long(USB_CALL*)(libusb_context*, void***);
    using free_fn = void(USB_CALL*)(void**, int);
    using descriptor_fn = int(USB_CALL*)(void*, unsigned char*);
    using open_fn = int(USB_CALL*)(void*, libusb_device_handle**);
    // Mirrors the layout of libusb's own version struct. The order and widths of the fields must
    // match it, since the DLL returns a pointer to its data.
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
    // The seven lookups share this string, so one check after them covers the lot and names what
    // was not found.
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
    // Packs the version into one number: 1 * 1000000 + 0 * 10000 + 26 * 100 = 1002600.
    EXPECT_EQ(v->major * 1000000 + v->minor * 10000 + v->micro * 100, 1002600);
    EXPECT_EQ(v->nano, 11724);

    // (ids, open result) as listed, and what libusb_open returns for each.
    struct listed {
        std::uint16_t vendor, product;
        int open_result;
    };
    // An added device carries its own open result, while set_open_result applies to the
    // controller. The second added device has the controller's ids on purpose: it comes earlier in
    // the list, so an open by ids must stop at it and fail.
    ASSERT_EQ(add_device(0x046D, 0xC52B, -12), 0);
    ASSERT_EQ(add_device(0x1CCF, 0x2333, -5), 0);
    set_open_result(-3);
    const listed expected[] = {{0x046D, 0xC52B, -12}, {0x1CCF, 0x2333, -5}, {0x1CCF, 0x2333, -3}};
    void** list = nullptr;
    ASSERT_EQ(get_list(nullptr, &list), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(list[i], nullptr);
        // A USB device descriptor is 18 bytes long and gives that length in its first byte.
        unsigned char descriptor[18] = {};
        ASSERT_EQ(get_descriptor(list[i], descriptor), 0);
        EXPECT_EQ(descriptor[0], 18);
        // The descriptor stores its ids low byte first: vendor in bytes 8 and 9, product in 10 and
        // 11. Vendor 0x046D is therefore 0x6D followed by 0x04.
        EXPECT_EQ(descriptor[8] | descriptor[9] << 8, expected[i].vendor) << i;
        EXPECT_EQ(descriptor[10] | descriptor[11] << 8, expected[i].product) << i;
        libusb_device_handle* handle = nullptr;
        EXPECT_EQ(open_device(list[i], &handle), expected[i].open_result) << i;
        EXPECT_EQ(handle, nullptr) << i;
    }
    // The list ends with a null entry after the three devices, which the returned count leaves
    // out.
    EXPECT_EQ(list[3], nullptr);
    // As libusb's: the first device with the ids, and null when its open fails.
    EXPECT_EQ(open(), nullptr);

    set_open_result(0);
    libusb_device_handle* handle = nullptr;
    // Entry 2 is the controller itself. Opening it from the list gets past the added device with
    // the same ids that blocks an open by ids.
    ASSERT_EQ(open_device(list[2], &handle), 0);
    ASSERT_NE(handle, nullptr);
    // This handle did not come from the fixture's open, so it is added by hand for TearDown to
    // close.
    opened.push_back(handle);
    // The second argument also drops the list's references to the devices. An open handle holds
    // its own reference, so the one opened above outlives the list.
    free_list(list, 1);

    // Detaching takes only the controller out of the list, leaving the two added devices. The
    // reset below removes those as well and attaches the controller again.
    sim.set_attached(0);
    ASSERT_EQ(get_list(nullptr, &list), 2);
    free_list(list, 1);
    sim.reset();  // back to the controller alone
    ASSERT_EQ(get_list(nullptr, &list), 1);
    free_list(list, 1);
    EXPECT_EQ(sim.misuse_count(), 0u);
}

TEST_F(SimTest, ReadsWaitForTheReportGrid) {
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    // 100 reports a second give one slot each 10 ms.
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
        // The reads are made one after another, so each is posted no earlier than the delivery
        // before it.
        EXPECT_GE(posted, previous) << sequence;
        if (sequence > 1) {
            // Measured against the slot numbers and not a fixed 10 ms, so a slot missed by a slow
            // test machine does no harm: a step from frame 3 to frame 5 must simply be 20 ms.
            EXPECT_NEAR(host::qpc_ms(due - previous_due), 10.0 * static_cast<double>(frame - previous_frame), 0.001)
                << sequence;
        }
        previous = at;
        previous_frame = frame;
        previous_due = due;
    }
    long long at = 0, frame = 0, due = 0, posted = 0;
    // Six reports were delivered, so asking for a seventh returns 0.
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
    // With frame 1 at 100 ms, the second read is posted at about 250 ms, after frame 2 passed at
    // 200 ms. It gets frame 3 at 300 ms and the next read gets frame 4 at 400 ms. The limit of 80
    // ms leaves room for a late wake-up and still rules out the 50 ms of a frame taken at once.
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
    // Rate 0 stops the reports altogether, so a read can end only by its timeout, a script or an
    // unplug.
    ASSERT_EQ(sim.set_report_rate(0), 0);
    report_buffer buffer;
    std::memset(buffer, 0xEE, sizeof buffer);
    long long start = qpc_now();
    read_outcome outcome = read(handle, buffer, 11, 20);
    EXPECT_GE(ms_since(start), 20.0);
    EXPECT_EQ(outcome.result, -7);
    EXPECT_EQ(outcome.transferred, 0);
    // The filler is still there: a timed-out read must not touch the caller's buffer.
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
    // The scripted count is cut to what exists and what fits: 100 bytes asked of an 11-byte report
    // give 11, and 8 bytes into a read of 4 give 4. A count above 0 may go with an error code, as
    // in a transfer that ended part way.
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
        // The results are queued before the first read, so the loop below also checks that they
        // come out in the order they went in.
        ASSERT_EQ(sim.queue_read_result(c.result, c.script_transferred), 0);
    }
    for (const script_case& c : cases) {
        std::vector<unsigned char> buffer(4096, 0xEE);
        read_outcome outcome = read(handle, buffer.data(), c.length, 10000);
        EXPECT_EQ(outcome.result, c.result) << c.result << "/" << c.script_transferred;
        EXPECT_EQ(outcome.transferred, c.transferred) << c.result << "/" << c.script_transferred;
        // Goes one byte past the 11-byte report, so that a write beyond its end is caught.
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(buffer[i], i < c.transferred ? report[i] : 0xEE) << c.result << " byte " << i;
        }
    }
    report_buffer buffer;
    EXPECT_EQ(read(handle, buffer, 11, 5).result, -7);  // the queue is used up
    // Scripted bytes do not count as delivered reports, not even with result 0, though each such
    // read does count in reads_made.
    EXPECT_EQ(sim.reports_delivered(), 0u);
    EXPECT_EQ(sim.reads_made(), std::size(cases) + 1);
}

TEST_F(SimTest, UnplugKillsOpenHandlesForGood) {
    libusb_device_handle* old_handle = open_claimed();
    ASSERT_NE(old_handle, nullptr);
    unsigned char buffer[240] = {};
    ASSERT_EQ(read(old_handle, buffer, 11).result, 0);

    sim.set_attached(0);
    // The long timeout would stall the test for ten seconds if the read waited instead of failing
    // on the missing device.
    read_outcome outcome = read(old_handle, buffer, 11, 10000);
    EXPECT_EQ(outcome.result, -4);
    EXPECT_EQ(outcome.transferred, 0);
    int transferred = -1;
    EXPECT_EQ(usb.bulk_transfer(old_handle, led_endpoint, buffer, 240, &transferred, 20), -4);
    EXPECT_EQ(transferred, 0);
    EXPECT_EQ(open(), nullptr);

    sim.set_attached(1);
    // Attaching again brings back the controller but not the old handle, which must stay dead. A
    // program has to open a new one.
    EXPECT_EQ(read(old_handle, buffer, 11, 10000).result, -4);
    EXPECT_EQ(usb.set_configuration(old_handle, 1), -4);
    libusb_device_handle* new_handle = open_claimed();
    ASSERT_NE(new_handle, nullptr);
    // The old handle is still open, so the simulator may not hand out the same pointer again.
    EXPECT_NE(new_handle, old_handle);
    EXPECT_EQ(read(new_handle, buffer, 11).result, 0);
    EXPECT_EQ(usb.bulk_transfer(new_handle, led_endpoint, buffer, 240, &transferred, 20), 0);
    EXPECT_EQ(read(old_handle, buffer, 11, 10000).result, -4);
    // Using a handle that died by an unplug is normal for a program that has not noticed yet, so
    // it is not misuse. Using a closed handle is.
    EXPECT_EQ(sim.misuse_count(), 0u);
}

TEST_F(SimTest, WaitingReadWakesForUnplugAndScript) {
    struct wake_case {
        bool unplug;
        int result;
        int transferred;
    };
    const wake_case cases[] = {{true, -4, 0}, {false, -10, 4}};
    for (const wake_case& c : cases) {
        // Sets reads_made back to 0. Otherwise the wait below would end at once in the second
        // case, on the read counted in the first.
        sim.reset();
        libusb_device_handle* handle = open_claimed();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(sim.set_report_rate(0), 0);
        read_outcome outcome{};
        report_buffer buffer;
        // The thread writes outcome and buffer by reference, so both are declared before it and
        // outcome is looked at only after the join.
        std::thread reader([&] { outcome = read(handle, buffer, 11, 10000); });
        while (sim.reads_made() == 0) {
            Sleep(1);
        }
        // The read is counted by now but may not be waiting yet. The pause gives it time to block,
        // so that the wake-up itself is tested.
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

TEST_F(SimTest, BulkPacketsAreKeptWithTheirResults) {
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    // The first three transfers take these scripted results in order and the fourth finds the
    // queue empty, so it succeeds in full. The scripted 500 bytes are cut to the packet's 240.
    ASSERT_EQ(sim.queue_bulk_result(-7, 0), 0);
    ASSERT_EQ(sim.queue_bulk_result(-10, 100), 0);
    ASSERT_EQ(sim.queue_bulk_result(-7, 500), 0);
    const int results[] = {-7, -10, -7, 0};
    const int counts[] = {0, 100, 240, 240};
    for (int i = 0; i < 4; ++i) {
        unsigned char packet[240];
        for (int b = 0; b < 240; ++b) {
            // Each packet is shifted by 16 from the one before, so packets kept in the wrong place
            // are noticed. The cast wraps: byte 239 of packet 3 is 48 + 239 = 287, stored as 31.
            packet[b] = static_cast<unsigned char>(i * 16 + b);
        }
        int transferred = -1;
        EXPECT_EQ(usb.bulk_transfer(handle, led_endpoint, packet, 240, &transferred, 20), results[i]) << i;
        EXPECT_EQ(transferred, counts[i]) << i;
    }
    for (int back = 0; back < 4; ++back) {
        // get_bulk_packet counts back from the newest, so back 0 is packet 3, while packet.index
        // counts up from 0 in the order sent.
        int i = 3 - back;
        sim_bulk_packet packet{};
        ASSERT_EQ(sim.get_bulk_packet(back, &packet), 1) << back;
        EXPECT_EQ(packet.index, static_cast<unsigned long long>(i));
        EXPECT_EQ(packet.endpoint, led_endpoint);
        EXPECT_EQ(packet.length, 240);
        EXPECT_EQ(packet.result, results[i]);
        EXPECT_EQ(packet.transferred, counts[i]);
        for (int b = 0; b < 240; ++b) {
            // The whole packet is kept whatever the result, including packet 0, for which 0 bytes
            // were reported as transferred.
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
    // 4 + 300 = 304 packets were sent, so the oldest one kept has index 48. The first four came
    // from the earlier loop, which makes it number 44 of this one, and its first byte is 300 - 256
    // = 44.
    EXPECT_EQ(packet.index, 304u - 256u);
    EXPECT_EQ(packet.data[0], static_cast<unsigned char>(300 - 256));
    EXPECT_EQ(sim.get_bulk_packet(256, &packet), 0);
    // The call count goes on past the 256 packets that are kept.
    EXPECT_EQ(sim.call_count(SIM_CALL_BULK), 304u);
}

TEST_F(SimTest, PatternModeNumbersEachReport) {
    for (const slidebridge::variant& listed : slidebridge::variants) {
        const int variant = listed.number;
        sim.reset();
        libusb_device_handle* handle = open_claimed();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(sim.set_variant(variant), 0);
        ASSERT_EQ(sim.set_mode(SIM_MODE_PATTERN), 0);
        // The numbers start at 1 after each reset and must rise by one per report read, without a
        // gap.
        for (unsigned sequence = 1; sequence <= 40; ++sequence) {
            report_buffer report = {};
            int length = report_length(variant);
            ASSERT_EQ(read(handle, report, length).result, 0);
            // The number is recovered twice, from the raw bytes and from the cells of the
            // hand-written decoder, so an error in the report layout cannot hide in the
            // simulator's own helper.
            EXPECT_EQ(sim_pattern_from_report(report, length, variant), sequence) << variant;
            decoded d = decode(report, variant);
            EXPECT_EQ(sim_pattern_from_cells(d.cells), sequence) << variant;
            EXPECT_EQ(d.beams, 0);
            EXPECT_EQ(d.buttons, 0);
        }
        close(handle);
    }
}

TEST_F(SimTest, PlayerReportFollowsItsTimeline) {
    struct timeline_case {
        unsigned t_ms;
        int cell;
        unsigned char beams;
        unsigned char buttons;
    };
    // In these cases the touch moves one cell each 50 ms and wraps after 32: at 1799 ms, 35 steps
    // give cell 3. One beam bit moves up each 250 ms of a two-second round and goes dark for the
    // last 500 ms: 1250 ms gives bit 5, 0x20. A button shows for the first 100 ms of seconds 1, 3
    // and 5, as 1, 2 and 1 in turn. Values on both sides of a change, such as 49 and 50, pin down
    // the edges.
    const timeline_case cases[] = {
        {0, 0, 0x01, 0},       {49, 0, 0x01, 0},     {50, 1, 0x01, 0},       {250, 5, 0x02, 0},
        {999, 19, 0x08, 0},    {1000, 20, 0x10, 1},  {1099, 21, 0x10, 1},    {1100, 22, 0x10, 0},
        {1250, 25, 0x20, 0},   {1500, 30, 0, 0},     {1799, 3, 0, 0},        {2000, 8, 0x01, 0},
        {3000, 28, 0x10, 2},   {3099, 29, 0x10, 2},  {5050, 5, 0x10, 1},
    };
    for (const slidebridge::variant& listed : slidebridge::variants) {
        const int variant = listed.number;
        for (const timeline_case& c : cases) {
            report_buffer report;
            // A byte that player_report leaves unwritten keeps the filler and so spoils the
            // decoded values.
            std::memset(report, 0xEE, sizeof report);
            ASSERT_EQ(sim.player_report(c.t_ms, variant, report, sizeof report), report_length(variant));
            decoded d = decode(report, variant);
            for (int cell = 0; cell < 32; ++cell) {
                unsigned char expected =
                    cell == c.cell ? variant_reports::cell_value(variant_reports::layout_of(variant), 0xC0) : 0;
                EXPECT_EQ(d.cells[cell], expected) << "v" << variant << " t=" << c.t_ms << " cell " << cell;
            }
            EXPECT_EQ(d.beams, c.beams) << "v" << variant << " t=" << c.t_ms;
            EXPECT_EQ(d.buttons, c.buttons) << "v" << variant << " t=" << c.t_ms;
            EXPECT_EQ(report[0] | report[1] | report[2], 0);
        }
    }
    unsigned char small[35];
    // One byte short of the 36 that variant 2 needs, so the call must refuse.
    EXPECT_EQ(sim.player_report(0, 2, small, 35), -1);
    report_buffer report;
    EXPECT_EQ(sim.player_report(0, variant_reports::not_a_variant, report, sizeof report), -1);
}

TEST_F(SimTest, PlayerModeStreamsThePlayersReports) {
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(sim.set_variant(2), 0);
    // Taken before the mode is set, so the time measured from here is never less than the player's
    // own. The added 1 below makes up for the fraction lost in the cast.
    long long start = qpc_now();
    ASSERT_EQ(sim.set_mode(SIM_MODE_PLAYER), 0);
    Sleep(120);
    report_buffer report = {};
    ASSERT_EQ(read(handle, report, 36).result, 0);
    auto latest = static_cast<unsigned>(ms_since(start)) + 1;
    bool matched = false;
    // The exact millisecond at which the report was made is unknown, so the test accepts a match
    // with the player's report for any time up to now.
    for (unsigned t = 0; t <= latest && !matched; ++t) {
        report_buffer expected;
        sim.player_report(t, 2, expected, 36);
        matched = std::memcmp(expected, report, 36) == 0;
    }
    EXPECT_TRUE(matched);
    // After 120 ms at 50 ms a cell, the touch is at cell 2 or later.
    EXPECT_NE(decode(report, 2).cells[0], 0xC0);  // the touch has left cell 0 by now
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
    // Adds the third misuse of this group, a null buffer, after two endpoints the controller does
    // not use for those transfers. With the unclaimed read above that makes four.
    EXPECT_EQ(usb.interrupt_transfer(handle, input_endpoint, nullptr, 11, &transferred, 20), -2);
    // The count started at -1, so rejected transfers must set it to 0.
    EXPECT_EQ(transferred, 0);
    EXPECT_EQ(sim.misuse_count(), 4u);
    close(handle);
    EXPECT_EQ(read(handle, buffer, 11).result, -4);
    // A second close of the same handle, made through the table because the fixture's close has
    // already taken it off the list. It follows the read on the closed handle and brings the count
    // to 6.
    usb.close(handle);
    EXPECT_EQ(sim.misuse_count(), 6u);
    // A pointer that the simulator never handed out must be refused just like a closed handle.
    auto bogus = reinterpret_cast<libusb_device_handle*>(buffer);
    EXPECT_EQ(usb.claim_interface(bogus, 0), -4);
    EXPECT_EQ(sim.misuse_count(), 7u);
}

TEST_F(SimTest, ReadersNeverSeeAMixedReport) {
    libusb_device_handle* handle = open_claimed();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(sim.set_variant(2), 0);
    report_buffer first;
    report_buffer second;
    // Each report is one byte value throughout, so a read that catches a change half way would
    // hold both values and match neither.
    std::memset(first, 0x11, sizeof first);
    std::memset(second, 0x22, sizeof second);
    ASSERT_EQ(sim.set_report(first, 36), 0);
    // Atomic because both threads use it while running. The plain counters are written by the
    // reader alone and read after the join.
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
            // Compares just the bytes returned, since a scripted read brings only 7 of the 36.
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
        // Queues at most 20 interruptions, spread out over the changes of report. Those reads do
        // not count as delivered, which gives the lower limit of 300 - 20 below.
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

TEST_F(SimTest, ResetRestoresDefaultsButKeepsHandles) {
    libusb_device_handle* kept = open_claimed();
    libusb_device_handle* dead = open_claimed();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(dead, nullptr);
    // Detaching kills both handles. One is closed while detached and the other is kept open, so
    // that the count of 2 at the end stands for kept and the new handle.
    sim.set_attached(0);
    close(dead);
    dead = nullptr;
    // Moves each setting away from its default and leaves one read and one bulk result in the
    // queues, so that anything the reset misses shows up below.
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
    // Variant 1 and static mode are the defaults only while the two environment variables of the
    // SimEnvironment test are unset.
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
    // A request for 240 bytes returns 11, the length of one report of the default variant. A
    // result of 0 also shows that the queued -7 is gone.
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
    // The variables are read when the DLL loads, so it has to be unloaded, the variables set, and
    // the DLL loaded again, in that order.
    unload_sim();
    SetEnvironmentVariableA("SLIDEBRIDGE_SIM", "player");
    SetEnvironmentVariableA("SLIDEBRIDGE_SIM_VARIANT", "2");
    ASSERT_TRUE(load_sim());
    EXPECT_EQ(sim.get_mode(), SIM_MODE_PLAYER);
    EXPECT_EQ(sim.get_variant(), 2);
    sim.set_mode(SIM_MODE_STATIC);
    sim.set_variant(1);
    // A reset goes back to what the environment chose at load, not to static mode and variant 1.
    sim.reset();
    EXPECT_EQ(sim.get_mode(), SIM_MODE_PLAYER);
    EXPECT_EQ(sim.get_variant(), 2);

    unload_sim();
    // A null value removes the variable. Loading once more without them brings back the plain
    // defaults, which the other tests rely on because they share this module.
    SetEnvironmentVariableA("SLIDEBRIDGE_SIM", nullptr);
    SetEnvironmentVariableA("SLIDEBRIDGE_SIM_VARIANT", nullptr);
    ASSERT_TRUE(load_sim());
    EXPECT_EQ(sim.get_mode(), SIM_MODE_STATIC);
    EXPECT_EQ(sim.get_variant(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!load_sim()) {
        std::fprintf(stderr, "could not load every entry point of %ls\n", sim_path().c_str());
    }
    return RUN_ALL_TESTS();
}
