#include "lib/device_side.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "backends/backend.h"
#include "lib/acquire_record.h"
#include "lib/controller.h"
#include "lib/device_state.h"
#include "lib/slider_thread.h"
#include "lib/status.h"
#include "log/log.h"
#include "log/record_texts.h"
#include "platform/platform.h"

namespace slidebridge {
namespace {

// The slider thread slot. Starts and stops run one at a time under its lock,
// the wait for the thread included, so a host that calls them from several
// threads still gets one slider thread, and each handle is closed once.
std::mutex slider_slot_lock;
// A thread in the slot while the running flag is clear was stopped from its
// own callback: it ends after that callback unless the callback started the
// slider again, and the next start or stop joins it. (A stop from any other
// thread empties the slot.)
platform::thread_handle slider_thread = nullptr;

// The id of the slider thread while it runs its loop, 0 otherwise. A start
// or stop from the callback must not take the slot's lock: a stop on
// another thread may hold it while it waits for this very thread.
std::atomic<std::uint32_t> slider_thread_id{0};

bool on_slider_thread() { return slider_thread_id.load() == platform::current_thread_id(); }

// The LED packet to the opened controller. The LED calls send only once the
// device slot is filled, and libusb's entry points are set before the slot.
int send_to_controller() {
    return send_led_packet(led_packet, device_slot.load(std::memory_order_acquire)->usb,
                           *usb_entry_points.load(std::memory_order_acquire));
}

void input_thread_body(void*) { run_input_thread(report_size); }

// Takes over the start's callback and block share; reads no slot.
void slider_thread_body(void* argument) {
    std::unique_ptr<slider_thread_start> start(static_cast<slider_thread_start*>(argument));
    slider_thread_id.store(platform::current_thread_id());
    run_slider_thread(std::move(*start));
    // Before the thread ends, so that no later thread that gets this id
    // counts as the slider thread.
    slider_thread_id.store(0);
}

// Clears the running flag, waits for the slider thread in the slot and
// empties the slot; the caller holds the lock.
void join_slider_thread() {
    slider_join_pending.store(true);
    running_flag.exchange(false, std::memory_order_seq_cst);
    platform::thread_handle thread = std::exchange(slider_thread, nullptr);
    if (auto joined = platform::join_thread(thread); !joined)
        platform::fatal("Couldn't join slider input thread: " + joined.error());
    slider_join_pending.store(false);
}

platform::thread_handle start_thread_or_end_process(platform::thread_body body, void* argument) {
    auto thread = platform::start_thread(body, argument);
    if (!thread) platform::fatal("failed to spawn thread: " + thread.error());
    return *thread;
}

}  // namespace

std::int32_t slider_init() {
    auto opened = open_controller();
    if (opened && !store_device_handle(*opened)) {
        release_device_handle(*opened);
        opened = std::unexpected(open_failure{0, record_text::handle_not_stored});
    }
    if (!opened) {
        LOG_ERROR("%s%s", record_text::open_failed, open_failure_text(opened.error()).c_str());
        return status_failed;
    }

    platform::detach_thread(start_thread_or_end_process(input_thread_body, nullptr));

    auto block = acquire_shared_block(false, report_size);
    if (!block) {
        log_acquire_failure(block.error());
        return status_failed;
    }
    // Never released: the view stays mapped for every slider thread until
    // the process ends.
    device_block_slot = std::make_shared<const block_handle>(std::move(*block));
    return status_ok;
}

void slider_start(slider_callback callback) {
    if (callback == nullptr) return;
    if (on_slider_thread()) {
        start_slider_from_callback(callback);
        return;
    }
    std::lock_guard<std::mutex> guard(slider_slot_lock);
    if (slider_thread != nullptr) {
        if (running_flag.load()) return;
        // Stopped from its callback and perhaps still in it: at most one
        // slider thread, so wait for it first.
        join_slider_thread();
    }
    running_flag.exchange(true, std::memory_order_seq_cst);
    // A start while the block slot is empty decides that its thread ends at
    // once: a thread that ran late would otherwise find the slot that a
    // later init fills, and read it while that init writes it.
    slider_thread = start_thread_or_end_process(slider_thread_body,
                                                new slider_thread_start{callback, device_block_slot});
}

void slider_stop() {
    if (on_slider_thread()) {
        // A thread cannot wait for itself: it ends once this callback has
        // returned, unless the callback starts the slider again, and the
        // next start or stop joins it.
        stop_slider_from_callback();
        return;
    }
    std::lock_guard<std::mutex> guard(slider_slot_lock);
    if (slider_thread == nullptr) return;
    join_slider_thread();
}

std::int32_t led_init() {
    std::lock_guard<std::mutex> guard(led_packet_lock);
    init_led_packet(led_packet);
    return status_ok;
}

// The failure records of both LED calls are written after the lock is
// released: an output that does not drain blocks the record, and must not
// hold the lights of every other caller.
void slider_set_leds(const std::uint8_t* host_rgb) {
    if (host_rgb == nullptr || device_slot.load(std::memory_order_acquire) == nullptr) return;
    int result = 0;
    {
        std::lock_guard<std::mutex> guard(led_packet_lock);
        fill_slider_leds(led_packet, host_rgb);
        result = send_to_controller();
    }
    if (result != 0) LOG_ERROR("%s%s", record_text::slider_led_failed, usb_error_text(result));
}

void led_set_colors(std::uint8_t board, const std::uint8_t* host_rgb) {
    if (host_rgb == nullptr || device_slot.load(std::memory_order_acquire) == nullptr) return;
    int result = 0;
    {
        std::lock_guard<std::mutex> guard(led_packet_lock);
        if (!fill_board_leds(led_packet, board, host_rgb)) return;
        result = send_to_controller();
    }
    if (result != 0) LOG_ERROR("%s%s", record_text::rgb_led_failed, usb_error_text(result));
}

}  // namespace slidebridge
