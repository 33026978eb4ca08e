// Opening the controller, releasing a failed attempt's handle, and how the
// input thread judges its reads, against a scripted libusb table.
#include "lib/controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_block_os.h"
#include "lib/device_state.h"
#include "platform/platform.h"

using namespace slidebridge;

namespace {

// What the fake libusb answers to one open attempt. The defaults describe a controller that opens
// without trouble, so a test case names just the one step that goes wrong and the steps before it
// succeed.
struct usb_script {
    std::optional<platform::usb_load_failure> load_failure = std::nullopt;
    bool attached = true;
    int configuration_result = 0;
    int claim_result = 0;
};
// State shared by the fakes and the tests. reset() swaps in a new script and empties the log, so a
// test calls it before opening and then compares calls with the order it expects.
usb_script script;
std::vector<std::string> calls;
int open_handles = 0;
// Two made-up, non-null and distinct addresses. The fakes hand them out or compare them but never
// dereference them, so no real libusb object has to exist.
libusb_device_handle* const the_handle = reinterpret_cast<libusb_device_handle*>(0x10);
libusb_context* const the_context = reinterpret_cast<libusb_context*>(0x20);

// The log shows init just for the process's first open that gets this far, because the context is
// kept afterwards. A test that expects "init" in its log therefore has to be the first to open.
int USB_CALL fake_init(libusb_context** context) {
    calls.push_back("init");
    *context = the_context;
    return 0;
}
// The log entry gets a "(no context) " prefix when the caller passes something other than the
// context fake_init gave out, which makes the comparison of the whole log fail. The ids are logged
// in decimal: vendor 0x1CCF and product 0x2333 read as "7375:9011".
libusb_device_handle* USB_CALL fake_open(libusb_context* context, std::uint16_t vendor, std::uint16_t product) {
    calls.push_back(std::string(context == the_context ? "" : "(no context) ") + "open " + std::to_string(vendor) +
                    ":" + std::to_string(product));
    if (!script.attached) return nullptr;
    // Raised on a successful open and lowered in fake_close, so a count of 0 after a failed
    // attempt proves that the handle was closed again, and closed once.
    ++open_handles;
    return the_handle;
}
int USB_CALL fake_set_configuration(libusb_device_handle*, int number) {
    calls.push_back("configuration " + std::to_string(number));
    return script.configuration_result;
}
int USB_CALL fake_claim(libusb_device_handle*, int number) {
    calls.push_back("claim " + std::to_string(number));
    return script.claim_result;
}
int USB_CALL fake_release(libusb_device_handle*, int number) {
    calls.push_back("release " + std::to_string(number));
    return 0;
}
void USB_CALL fake_close(libusb_device_handle*) {
    calls.push_back("close");
    --open_handles;
}
// Reads as the input thread makes them. Each thread's third read never
// returns, so the thread stays parked while the test looks.
struct read_call {
    unsigned char endpoint;
    unsigned char* data;
    int length;
    unsigned timeout_ms;
};
// Guards reads, wakes and parked_threads, which the input threads write while a test waits. The
// one condition variable is notified after a change to each of them, so a waiter has to test its
// own predicate.
std::mutex reads_lock;
std::condition_variable reads_changed;
std::vector<read_call> reads;

// Bytes each of a thread's two reads brings; a negative count: all it asked for.
int read_bytes[2] = {-1, -1};
// The input thread's wakes of the slider thread, with the report count each
// found, under reads_lock.
std::vector<std::uint32_t> wakes;
// Input threads that asked for a third read, under reads_lock.
int parked_threads = 0;

int USB_CALL fake_interrupt(libusb_device_handle*, unsigned char endpoint, unsigned char* data, int length,
                            int* transferred, unsigned timeout_ms) {
    // Counted per thread, because threads from earlier cases are never joined and live on. Each
    // new input thread thus gets its own two answered reads, whatever the older ones have done.
    thread_local int reads_of_this_thread = 0;
    if (++reads_of_this_thread > 2) {
        {
            // The inner scope releases the lock before the endless sleep. Held any longer, it
            // would keep the test from waking up with the mutex and block the other input threads
            // for good.
            std::lock_guard hold(reads_lock);
            ++parked_threads;
        }
        reads_changed.notify_all();
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    {
        std::lock_guard hold(reads_lock);
        reads.push_back({endpoint, data, length, timeout_ms});
    }
    reads_changed.notify_all();
    // The count is now 1 or 2, so the index is 0 or 1. With the default of -1 a read of length 11
    // reports 11 bytes, while an entry of 3 reports 3. The buffer itself is left unwritten; the
    // tests judge pointers and counts, not contents.
    const int bytes = read_bytes[reads_of_this_thread - 1];
    *transferred = bytes < 0 ? length : bytes;
    return 0;
}

// The entries are positional and must follow the member order of usb_api. The last one is null, so
// a call through it would crash the test.
const usb_api fake_table{fake_init,  fake_open,      fake_set_configuration, fake_claim, fake_release,
                         fake_close, fake_interrupt, nullptr};

// Resets the open and release side only. The recorded reads, the wakes and read_bytes belong to
// the input threads' tests, which set them up themselves.
void reset(const usb_script& s) {
    script = s;
    calls.clear();
    open_handles = 0;
}

}  // namespace

namespace slidebridge::platform {
// These definitions take the place of the platform layer at link time. A scripted load failure
// returns before a table exists, so such a case logs no libusb call at all.
std::expected<const usb_api*, usb_load_failure> load_usb_api() {
    if (script.load_failure) return std::unexpected(*script.load_failure);
    return &fake_table;
}
// The failure is recorded first so that the message is printed; the abort then ends the whole test
// process, not just the running test.
void fatal(std::string_view message) {
    ADD_FAILURE() << message;
    std::abort();
}
// Sleeping costs no time and the clock stands still at 0. The rules that depend on time are
// therefore tested through functions that take or return milliseconds as plain numbers.
void sleep_ms(unsigned) {}
std::uint64_t milliseconds_now() { return 0; }
// Stores the count as it stands at the moment of the wake. If the input thread woke the slider
// thread before raising the count, two reads with bytes would record 0 and 1 instead of 1 and 2.
void wake_report_waiter(std::atomic<std::uint32_t>* reports) {
    EXPECT_EQ(reports, &report_count);
    {
        std::lock_guard hold(reads_lock);
        wakes.push_back(reports->load());
    }
    reads_changed.notify_all();
}
}  // namespace slidebridge::platform

TEST(OpenController, ClaimsInterfaceZeroOfTheFirstMatchingDevice) {
    reset({});
    auto opened = open_controller();
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ((*opened)->usb, the_handle);
    EXPECT_TRUE((*opened)->claimed.test(0));
    EXPECT_EQ((*opened)->claimed.count(), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "open 7375:9011", "configuration 1", "claim 0"}));

    // Releasing gives back every claimed interface in ascending order, then closes.
    (*opened)->claimed.set(3);
    // Interface 3 never went through fake_claim; its bit was set by hand. The release that follows
    // thus shows that the claimed set decides what is given back, not a fixed interface 0.
    calls.clear();
    release_device_handle(*opened);
    EXPECT_EQ(calls, (std::vector<std::string>{"release 0", "release 3", "close"}));
    EXPECT_EQ(open_handles, 0);
}

TEST(OpenController, FailuresLeaveNothingOpenAndNameTheirReason) {
    struct failure_case {
        const char* name;
        usb_script script;
        std::string reason;
    };
    // Texts for a missing library or device carry their own double quotes, while a libusb result
    // gives its bare name. A code without a name, such as -42, falls back to "Other".
    const failure_case cases[] = {
        {"libusb missing",
         {.load_failure = platform::usb_load_failure{platform::usb_load_problem::not_loaded, "no such module"}},
         "\"libusb-1.0.dll could not be loaded: no such module\""},
        {"libusb without an entry point",
         {.load_failure = platform::usb_load_failure{platform::usb_load_problem::entry_missing, "libusb_close"}},
         "\"libusb-1.0.dll has no entry point libusb_close\""},
        {"no device", {.attached = false}, "\"Device not found.\""},
        {"configuration", {.configuration_result = usb_error_busy}, "Busy"},
        {"claim", {.claim_result = usb_error_access}, "Access"},
        {"claim, odd code", {.claim_result = -42}, "Other"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the log for each case, so after the loop it holds the last case's calls alone.
        // That case gets past init, and an earlier case has already made the context by then, even
        // when this test runs by itself.
        reset(c.script);
        auto opened = open_controller();
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(open_failure_text(opened.error()), c.reason);
        EXPECT_EQ(open_handles, 0);
        // rfind with position 0 returns 0 only when the entry starts with "release". Even the
        // failed claims must not lead to a release, since the interface was never obtained.
        for (const std::string& call : calls) EXPECT_NE(call.rfind("release", 0), 0u) << "nothing was claimed";
    }
    // The context is made once per process.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "init"), 0);
}

TEST(InputReads, ResultRule) {
    struct read_case {
        int result;
        int transferred;
        bool succeeded;
    };
    // Success counts even with 0 bytes, Interrupted counts only if it brought some, and a Timeout
    // fails even with 11 bytes transferred.
    const read_case cases[] = {
        {usb_success, 0, true},           {usb_success, 11, true},
        {usb_error_interrupted, 5, true}, {usb_error_interrupted, 0, false},
        {usb_error_timeout, 0, false},    {usb_error_timeout, 11, false},
        {usb_error_no_device, 0, false},  {usb_error_io, 3, false},
    };
    for (const read_case& c : cases)
        EXPECT_EQ(read_succeeded(c.result, c.transferred), c.succeeded) << c.result << " " << c.transferred;
}

// The thread reads endpoint 0x84 straight into the block's view, asking for
// the block's length: the report size when its own acquisition created the
// block, the view's 4096 bytes when it opened an existing one.
TEST(InputReads, ReadIntoTheViewWithTheLengthOfTheBlock) {
    reset({});
    auto opened = open_controller();
    ASSERT_TRUE(opened.has_value());
    device_slot.store(*opened);
    struct length_case {
        const char* name;
        fake_block_os::script block;
        int length;
    };
    const length_case cases[] = {
        {"created", {}, 11},
        {"opened", {.create_file_error = 80}, 4096},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_block_os::reset(c.block);
        std::unique_lock hold(reads_lock);
        reads.clear();
        const int parked_before = parked_threads;
        std::thread(run_input_thread, std::size_t{11}).detach();
        // Until it parks, the thread is still on its way: a later test that
        // counts parked threads would count this one.
        ASSERT_TRUE(reads_changed.wait_for(hold, std::chrono::seconds(10), [&] {
            return reads.size() == 2 && parked_threads == parked_before + 1;
        }));
        for (const read_call& read : reads) {
            EXPECT_EQ(read.endpoint, 0x84);
            EXPECT_EQ(read.length, c.length);
            EXPECT_EQ(read.timeout_ms, 20u);
            EXPECT_EQ(read.data, reads[0].data) << "every read lands in the one view";
        }
    }
}

// After a read that brought bytes, and only then, the input thread raises
// the report count and then wakes the slider thread.
TEST(InputReads, AReadThatBroughtBytesWakesTheSliderThread) {
    reset({});
    // Uses the controller an earlier test left in the slot, and opens one when this test runs
    // alone.
    if (device_slot.load() == nullptr) {
        auto opened = open_controller();
        ASSERT_TRUE(opened.has_value());
        device_slot.store(*opened);
    }
    struct wake_case {
        const char* name;
        int bytes[2];
        std::vector<std::uint32_t> wakes;  // the count each wake found, from 0
    };
    const wake_case cases[] = {
        {"both reads brought bytes", {11, 3}, {1, 2}},
        {"the first brought none", {0, 11}, {1}},
        {"neither did", {0, 0}, {}},
    };
    for (const wake_case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_block_os::reset({});
        // The fake reads these values without the lock, so they have to be in place before the
        // thread is started.
        std::copy(std::begin(c.bytes), std::end(c.bytes), std::begin(read_bytes));
        // The report count runs on through the whole process. The checks below use the difference
        // from this value, and unsigned subtraction keeps that right even across a wrap.
        const std::uint32_t count_before = report_count.load();
        std::unique_lock hold(reads_lock);
        reads.clear();
        wakes.clear();
        // Threads parked by earlier cases stay counted, so the wait looks for one more than this
        // number rather than for 1.
        const int parked_before = parked_threads;
        std::thread(run_input_thread, std::size_t{11}).detach();
        // The second read has returned once the thread asks for a third,
        // which parks it: the wakes seen then are all it makes.
        ASSERT_TRUE(reads_changed.wait_for(hold, std::chrono::seconds(10),
                                           [&] { return parked_threads == parked_before + 1; }));
        std::vector<std::uint32_t> found;
        for (std::uint32_t count : wakes) found.push_back(count - count_before);
        EXPECT_EQ(found, c.wakes);
        // Also catches a count that was raised without a wake, which the list of wakes alone would
        // not show.
        EXPECT_EQ(report_count.load() - count_before, c.wakes.size());
    }
    // Back to full-length reads, so that the tests that follow do not inherit the last case's
    // empty ones.
    std::fill(std::begin(read_bytes), std::end(read_bytes), -1);
}

TEST(InputReads, FailuresThatReturnAtOnceBackOffUpToOneSecond) {
    unsigned delay = 0;
    std::vector<unsigned> delays;
    // Each result is fed back as the previous delay. It starts at 1 ms and doubles, and after 512
    // the next step of 1024 is cut to 1000, where it stays.
    for (int i = 0; i < 12; ++i) delays.push_back(delay = next_read_delay_ms(delay, usb_error_no_device, 0));
    EXPECT_EQ(delays, (std::vector<unsigned>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1000, 1000}));
    EXPECT_EQ(next_read_delay_ms(delay, usb_success, 0), 0u);
    EXPECT_EQ(next_read_delay_ms(delay, usb_error_interrupted, 4), 0u);
    EXPECT_EQ(next_read_delay_ms(0, usb_error_timeout, 0), 0u) << "a Timeout has waited already";
    EXPECT_EQ(next_read_delay_ms(0, usb_error_interrupted, 0), 1u);
}

// When the input thread clears the report bytes of its block: each step is
// one read at a time in ms, and whether that read clears.
TEST(InputReads, AGoneControllerClearsTheReportOnceAndASuccessRearms) {
    struct read_at {
        std::uint64_t ms;
        int result;
        int transferred;
        bool clears;
    };
    struct presence_case {
        const char* name;
        std::vector<read_at> reads;
    };
    // Two things decide a clear: whether bytes may have arrived since the last one, and how long
    // the current run of failures has lasted. In the case where a success ends the run, the
    // failure at 0 is forgotten at 90 and a new run starts at 110, so 209 is 99 ms in and keeps
    // the report, while 210 reaches 100 ms and clears it.
    const presence_case cases[] = {
        {"NoDevice clears at once, and only once",
         {{0, usb_success, 11, false}, {5, usb_error_no_device, 0, true}, {6, usb_error_no_device, 0, false},
          {500, usb_error_no_device, 0, false}}},
        {"Timeouts keep the report however long they last",
         {{0, usb_error_timeout, 0, false}, {20, usb_error_timeout, 5, false}, {5000, usb_error_timeout, 0, false}}},
        {"other failures clear once they have lasted 100 ms",
         {{1000, usb_error_io, 0, false}, {1063, usb_error_pipe, 0, false}, {1099, usb_error_io, 0, false},
          {1100, usb_error_io, 0, true}, {1300, usb_error_other, 0, false}, {2300, usb_error_io, 0, false}}},
        {"Interrupted without bytes counts as such a failure",
         {{0, usb_error_interrupted, 0, false}, {150, usb_error_interrupted, 0, true}}},
        {"a success ends the run of failures",
         {{0, usb_error_io, 0, false}, {90, usb_success, 11, false}, {110, usb_error_io, 0, false},
          {209, usb_error_io, 0, false}, {210, usb_error_io, 0, true}}},
        {"so does an Interrupted with bytes",
         {{0, usb_error_io, 0, false}, {90, usb_error_interrupted, 3, false}, {150, usb_error_io, 0, false}}},
        {"a Timeout ends the run too: the controller answers",
         {{0, usb_error_io, 0, false}, {90, usb_error_timeout, 0, false}, {150, usb_error_io, 0, false},
          {249, usb_error_io, 0, false}, {250, usb_error_io, 0, true}}},
        {"a success refills, so the next NoDevice clears again",
         {{0, usb_error_no_device, 0, true}, {10, usb_success, 0, false}, {20, usb_error_no_device, 0, true}}},
        {"a Timeout without bytes refills nothing: no second clear",
         {{0, usb_error_no_device, 0, true}, {20, usb_error_timeout, 0, false}, {40, usb_error_no_device, 0, false},
          {400, usb_error_io, 0, false}}},
        {"bytes that arrived with a failure are cleared again",
         {{0, usb_error_no_device, 0, true}, {20, usb_error_timeout, 7, false}, {40, usb_error_no_device, 0, true},
          {50, usb_error_io, 4, false}, {60, usb_error_no_device, 0, true}}},
        {"NoDevice after other failures clears at once",
         {{0, usb_error_io, 0, false}, {3, usb_error_no_device, 0, true}}},
    };
    for (const presence_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, since it carries the state from read to read. A new one counts as
        // not yet cleared, which is why a NoDevice on the very first read clears.
        controller_presence presence;
        for (const read_at& read : c.reads)
            EXPECT_EQ(clear_report_after(presence, read.result, read.transferred, read.ms), read.clears)
                << "read at " << read.ms << " ms with " << read.result;
    }
}
