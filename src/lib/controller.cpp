#include "lib/controller.h"

#include <algorithm>
#include <cstring>

#include "log/log.h"
#include "log/quoted.h"
#include "log/record_texts.h"
#include "platform/platform.h"

namespace slidebridge {
namespace {

constexpr unsigned max_read_delay_ms = 1000;

// One context per process, created by the first open under the C++ one-time
// initialisation of a function-local static.
libusb_context* usb_context(const usb_api& api) {
    static libusb_context* const context = [&api] {
        libusb_context* created = nullptr;
        if (int result = api.init(&created); result != 0)
            platform::fatal(std::string("Can't init Global usb context, error ") + usb_error_text(result));
        return created;
    }();
    return context;
}

// The reason an open_failed record gives when libusb-1.0.dll is unusable.
std::string usb_load_failure_text(const platform::usb_load_failure& failure) {
    const char* start = failure.problem == platform::usb_load_problem::not_loaded ? record_text::libusb_not_loaded
                                                                                  : record_text::libusb_entry_missing;
    return start + failure.detail;
}

}  // namespace

std::string open_failure_text(const open_failure& failure) {
    if (failure.code != 0) return usb_error_text(failure.code);
    return quoted_text(failure.message);
}

std::expected<device_handle*, open_failure> open_controller() {
    auto api = platform::load_usb_api();
    if (!api) return std::unexpected(open_failure{0, usb_load_failure_text(api.error())});
    usb_entry_points.store(*api, std::memory_order_release);
    const usb_api& usb_calls = **api;

    libusb_context* context = usb_context(usb_calls);
    libusb_device_handle* opened =
        usb_calls.open_device_with_vid_pid(context, controller_vendor_id, controller_product_id);
    if (opened == nullptr) return std::unexpected(open_failure{0, record_text::device_not_found});

    auto* handle = new device_handle{opened, {}};
    if (int result = usb_calls.set_configuration(opened, controller_configuration); result != 0) {
        release_device_handle(handle);
        return std::unexpected(open_failure{result, {}});
    }
    if (int result = usb_calls.claim_interface(opened, controller_interface); result != 0) {
        release_device_handle(handle);
        return std::unexpected(open_failure{result, {}});
    }
    handle->claimed.set(controller_interface);
    return handle;
}

void release_device_handle(device_handle* handle) {
    const usb_api* usb_calls = usb_entry_points.load(std::memory_order_acquire);
    for (std::size_t number = 0; number < handle->claimed.size(); ++number)
        if (handle->claimed.test(number)) usb_calls->release_interface(handle->usb, static_cast<int>(number));
    usb_calls->close(handle->usb);
    delete handle;
}

bool read_succeeded(int result, int transferred) {
    return result == usb_success || (result == usb_error_interrupted && transferred > 0);
}

unsigned next_read_delay_ms(unsigned previous_delay_ms, int result, int transferred) {
    // A Timeout has waited inside the transfer already.
    if (read_succeeded(result, transferred) || result == usb_error_timeout) return 0;
    return previous_delay_ms == 0 ? 1 : std::min(previous_delay_ms * 2, max_read_delay_ms);
}

bool clear_report_after(controller_presence& presence, int result, int transferred, std::uint64_t now_ms) {
    // Whatever arrived is in the block now, also with a failure.
    if (result == usb_success || transferred > 0) presence.report_cleared = false;
    if (read_succeeded(result, transferred) || result == usb_error_timeout) {
        presence.failing = false;
        return false;
    }
    if (!presence.failing) {
        presence.failing = true;
        presence.failing_since_ms = now_ms;
    }
    const bool gone = result == usb_error_no_device || now_ms - presence.failing_since_ms >= gone_after_failing_ms;
    if (!gone || presence.report_cleared) return false;
    presence.report_cleared = true;
    return true;
}

void run_input_thread(std::size_t report_size) {
    LOG_INFO("Input thread started");
    auto block = acquire_shared_block(true, report_size);
    if (!block) {
        LOG_ERROR("%s%s", record_text::input_block_failed, quoted_text(block.error()).c_str());
        return;
    }
    // The slot was filled before this thread started and never changes.
    libusb_device_handle* controller = device_slot.load(std::memory_order_acquire)->usb;
    const usb_api& usb_calls = *usb_entry_points.load(std::memory_order_acquire);
    const int length = static_cast<int>(block->length);
    // The readers look no further than the report.
    const std::size_t report_bytes = std::min(block->length, report_size);

    unsigned delay_ms = 0;
    controller_presence presence;
    for (;;) {
        // The report lands in the shared view itself: no copy.
        int transferred = 0;
        int result =
            usb_calls.interrupt_transfer(controller, input_endpoint, block->view, length, &transferred, input_timeout_ms);
        // The report is cleared before the record: an output that does not
        // drain blocks the record, and the inputs must not stay held meanwhile.
        const bool cleared = clear_report_after(presence, result, transferred, platform::milliseconds_now());
        if (cleared) std::memset(block->view, 0, report_bytes);
        // The slider thread waits for the block to change: whatever arrived
        // is in it now, also with a failure.
        if (transferred > 0 || cleared) {
            report_count.fetch_add(1, std::memory_order_release);
            platform::wake_report_waiter(&report_count);
        }
        if (!read_succeeded(result, transferred))
            LOG_ERROR("%s%s", record_text::read_failed, usb_error_text(result));
        delay_ms = next_read_delay_ms(delay_ms, result, transferred);
        if (delay_ms != 0) platform::sleep_ms(delay_ms);
    }
}

}  // namespace slidebridge
