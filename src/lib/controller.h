// The USB link to the controller and the input thread that streams its
// reports into the shared input block.
#pragma once

#include <expected>
#include <string>

#include "lib/controller_ids.h"
#include "lib/device_state.h"

namespace slidebridge {

inline constexpr unsigned int input_timeout_ms = 20;

// Why the controller could not be opened: a libusb result code, or a message
// when code is 0.
struct open_failure {
    int code = 0;
    std::string message;
};

// The reason as a log record writes it: the USB error text, or the message
// as a quoted string.
std::string open_failure_text(const open_failure& failure);

// Opens the first controller, selects configuration 1 and claims interface
// 0. On failure nothing stays open.
std::expected<device_handle*, open_failure> open_controller();

// Releases each claimed interface in ascending order, closes and frees.
void release_device_handle(device_handle* handle);

// Body of the input thread, creating the block with the backend's report
// size: returns only when its block acquisition fails.
void run_input_thread(std::size_t report_size);

// How a read's result counts: 0 always succeeds, Interrupted succeeds with
// bytes; everything else (Timeout whatever the count) is a failure.
bool read_succeeded(int result, int transferred);

// Wait before the next read after a read with this result: none after a
// success or a Timeout (which waited inside the transfer), otherwise doubling
// from 1 ms up to 1 s while such failures repeat, so an unplugged controller
// does not spin.
unsigned next_read_delay_ms(unsigned previous_delay_ms, int result, int transferred);

// How long failed reads other than Timeouts go on before the controller
// counts as gone.
inline constexpr std::uint64_t gone_after_failing_ms = 100;

// What the input thread knows of its controller between reads, for
// releasing the inputs when it is gone.
struct controller_presence {
    bool report_cleared = false;  // cleared, and no read has brought bytes since
    bool failing = false;         // every read since failing_since_ms failed, none with a Timeout
    std::uint64_t failing_since_ms = 0;
};

// After each read: true when the input thread is to clear the report bytes
// of its block now, so that a pulled cable leaves no touch, beam or button
// held. That is once, on a NoDevice, or once failures that are not Timeouts
// have gone on for gone_after_failing_ms in a row. A Timeout keeps the
// report (a silent controller is still there) and ends such a run; a
// successful read, or any read that brought bytes, fills the block again
// and re-arms the clearing.
bool clear_report_after(controller_presence& presence, int result, int transferred, std::uint64_t now_ms);

}  // namespace slidebridge
