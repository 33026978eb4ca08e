// The one thin layer between the library and the operating system.
//
// Everything the library needs from Windows is declared here and implemented
// in win32/. The rest of the library is portable C++ that calls only
// these functions, so native unit tests can link a fake in their place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cycle_wait.h"

namespace slidebridge {
struct usb_api;
}

namespace slidebridge::platform {

// ---- Logging outputs -------------------------------------------------------

// Passes a NUL-terminated text to the debugger output.
void debug_output(const char* text);

// Writes to the process's standard output. Returns the number of bytes
// taken, or -1 on an error. A process without a standard output takes all.
long write_stdout(const char* data, std::size_t size);

// Whether standard output takes `size` bytes now without waiting: there is
// none, it is a disk file, or a pipe with that much room. A console, a
// device or a pipe without room may hold the writer.
bool stdout_takes_at_once(std::size_t size);

// Writes to the process's standard error; errors are dropped.
void write_stderr(const char* data, std::size_t size);

// The value of an environment variable as UTF-8, or nothing when the
// variable is unset or its value is not valid text.
std::optional<std::string> environment_variable(const char* name);

// Ends the process at once after writing the message to standard error and
// the debugger output.
[[noreturn]] void fatal(std::string_view message);

// ---- Threads and waiting ---------------------------------------------------

using thread_handle = void*;
using thread_body = void (*)(void* argument);

// Starts a thread running body(argument). Returns its handle, or the
// system's error text.
std::expected<thread_handle, std::string> start_thread(thread_body body, void* argument);

// Forgets a started thread: its handle is closed, nothing waits for it.
void detach_thread(thread_handle thread);

// Waits without a time limit for the thread to end, then closes its handle.
// Returns the system's error text when the wait itself fails.
std::expected<void, std::string> join_thread(thread_handle thread);

// The calling thread's id; never 0.
std::uint32_t current_thread_id();

// Sleeps for at least the given number of milliseconds.
void sleep_ms(unsigned milliseconds);

// Milliseconds since some fixed moment, never going back.
std::uint64_t milliseconds_now();

// The pacer of the slider thread's loop: one wait after each cycle, until
// the report count differs from the value the cycle began with or period_ms
// has passed, whichever is first, where the system has an address wait
// (Windows 8 and later); elsewhere one wait of at least period_ms. Created
// once per thread, at the thread's start, over the count that the input
// thread raises and wakes with wake_report_waiter. It times its waits and
// chooses how to wait (platform/cycle_wait.h); whatever it changes for that
// wait it restores when destroyed. A wait makes no allocation and takes no
// lock.
struct cycle_timer;
cycle_timer* create_cycle_timer(unsigned period_ms, const std::atomic<std::uint32_t>* reports);
void wait_one_cycle(cycle_timer* timer, std::uint32_t seen);
void destroy_cycle_timer(cycle_timer* timer);
// The wait the timer chose last, for the benchmark.
cycle_wait cycle_timer_wait(const cycle_timer* timer);

// After the report count has been raised: wakes a slider thread that waits
// on it. Nothing where the system has no address wait.
void wake_report_waiter(std::atomic<std::uint32_t>* reports);

// ---- Files and mappings behind the shared input block ----------------------
//
// Every call that can fail returns the OS error code on failure; closing,
// unmapping and retiring cannot. The backing file lives in the subfolder
// "slidebridge" of the user's temporary folder.

using os_handle = void*;

// The backing folder, with a trailing backslash, or the OS error code.
std::expected<std::wstring, std::uint32_t> block_folder();

// Makes sure the backing folder exists, creating missing parents.
// Returns 0 on success or the OS error code.
std::uint32_t ensure_block_folder();

// Creates the backing file (create_new) or opens the existing one.
std::expected<os_handle, std::uint32_t> open_block_file(std::string_view identifier, bool create_new);

// Creates or opens the named mapping object over the file. Opening an
// existing object of that name counts as success.
std::expected<os_handle, std::uint32_t> create_block_mapping(os_handle file, std::uint64_t size,
                                                             std::string_view identifier);

// Maps a read-write view of the whole mapping.
std::expected<void*, std::uint32_t> map_block_view(os_handle mapping);

// The size of the memory region at the view's base address.
std::expected<std::size_t, std::uint32_t> block_region_size(const void* view);

void unmap_block_view(void* view);
void close_os_handle(os_handle handle);

// Renames the backing file to identifier + "_deleted" through a
// delete-on-close handle. Failures are ignored.
void retire_block_file(std::string_view identifier);

// The OS error codes the block's acquisition tells apart: a file (or a
// name) that exists already, a mapping name that is taken, and the code an
// open reports when it finds no usable file.
bool is_file_exists_error(std::uint32_t code);
bool is_name_taken_error(std::uint32_t code);
std::uint32_t file_not_found_error();

// ---- libusb ---------------------------------------------------------------

// Why libusb-1.0.dll cannot be used: it did not load (`detail` is the OS
// error's text) or it lacks an entry point (`detail` is the first missing name).
enum class usb_load_problem { not_loaded, entry_missing };
struct usb_load_failure {
    usb_load_problem problem;
    std::string detail;
};

// Loads libusb-1.0.dll, from this library's own folder first, then by the
// normal search, and resolves every entry point the library uses. A loaded
// module stays loaded; a failure leaves nothing loaded and may be retried.
std::expected<const usb_api*, usb_load_failure> load_usb_api();

// ---- Keyboard and the host's configuration file ----------------------------

// GetPrivateProfileIntA on ".\segatools.ini", section io3.
std::uint32_t read_io3_key(const char* key, std::uint32_t default_value);

// True when the key's async state is non-zero (down now, or pressed since
// the previous query).
bool key_pressed(int virtual_key);

}  // namespace slidebridge::platform
