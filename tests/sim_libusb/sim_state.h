// The simulated controller's state, shared by its files: the handles, the
// device list, the state sim_reset restores and the one SRW lock over all
// of it, with the helpers that keep the call record and the handles.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/usb_api.h"
#include "platform/usb_probe_api.h"
#include "sim_control.h"
#include "variant_reports.h"

struct libusb_context {
    int unused;
};

struct libusb_device_handle {
    int id;  // 1-based; 0 = slot never used
    bool open;
    bool dead;  // unplugged while open: every later call fails with NoDevice
    std::uint8_t claimed[32];  // bit set of interfaces 0 to 255
    // The rest of a report that did not fit into the last read (a partial
    // read); the next read returns it first.
    unsigned char pending[SIM_REPORT_MAX];
    int pending_length;
};

// One entry of the device list: an added device (0 .. SIM_DEVICE_MAX - 1)
// or the controller (SIM_DEVICE_MAX).
struct libusb_device {
    int slot;
};

namespace sim {

constexpr std::uint16_t controller_vendor = 0x1CCF;
constexpr std::uint16_t controller_product = 0x2333;
constexpr int controller_configuration = 1;
constexpr int controller_interface = 0;
constexpr unsigned char input_endpoint = 0x84;
constexpr unsigned char led_endpoint = 0x03;
static_assert(slidebridge::longest_report_length() <= SIM_REPORT_MAX, "a variant's report is longer than SIM_REPORT_MAX");
constexpr unsigned default_rate_hz = 1000;
constexpr unsigned max_rate_hz = 100000;
constexpr int max_handles = 256;

// libusb result codes the simulator returns.
constexpr int success = 0;
constexpr int error_invalid_param = -2;
constexpr int error_access = -3;
constexpr int error_no_device = -4;
constexpr int error_not_found = -5;
constexpr int error_timeout = -7;
constexpr int error_no_mem = -11;
constexpr int error_not_supported = -12;
constexpr int controller_slot = SIM_DEVICE_MAX;

struct scripted_result {
    int result;
    int transferred;
};

struct result_queue {
    scripted_result entries[SIM_SCRIPT_MAX];
    int head;
    int count;
};

struct delivery {
    unsigned sequence;
    long long qpc;
    long long frame;  // the frame slot it was delivered in, from the grid's start
    long long due;    // qpc at which that slot was due at the device
    long long posted; // qpc at which the read that took it was posted
};

struct added_device {
    std::uint16_t vendor;
    std::uint16_t product;
    int open_result;
};

// Set-up that the environment can give at load and sim_reset restores.
struct load_defaults {
    int mode = SIM_MODE_STATIC;
    int variant = slidebridge::variants[0].number;
    int report_length = 0;  // 0: the variant's
    bool attached = true;
    int init_result = 0;
    int open_result = 0;
    int claim_result = 0;
    int bulk_result = 0;
    added_device devices[SIM_DEVICE_MAX] = {};
    int device_count = 0;
    std::string attach_file;  // the controller is plugged in once this file exists
    std::string hold_file;    // held open while this process has a handle open
};

// Everything sim_reset puts back. Handles live outside it.
struct sim_state {
    int init_result;
    int open_result;
    int configuration_result;
    int claim_result;
    int bulk_result;  // of a bulk transfer without a scripted entry
    bool attached;
    added_device devices[SIM_DEVICE_MAX];
    int device_count;
    int mode;
    int variant;
    unsigned char report[SIM_REPORT_MAX];
    int report_length;
    unsigned rate_hz;
    long long grid_origin;  // qpc of frame 0
    long long last_frame;   // frame index of the last report delivered, -1 for none
    long long player_origin;
    result_queue read_script;
    result_queue bulk_script;
    unsigned long long generation;  // bumped by every reset
    unsigned long long reads;
    unsigned long long delivered;
    unsigned misuse;
    unsigned long long calls_total;
    unsigned long long calls_by_kind[SIM_CALL_EXIT + 1];
    sim_call calls[SIM_CALL_HISTORY];
    unsigned long long bulk_total;
    sim_bulk_packet bulk[SIM_BULK_HISTORY];
    delivery deliveries[SIM_DELIVERY_HISTORY];
};

// All of the below is under state_lock.
extern SRWLOCK state_lock;
extern sim_state state;
extern libusb_device_handle handles[max_handles];
extern int next_unused_handle;  // handles[0 .. next_unused_handle) have been used
extern libusb_device device_objects[SIM_DEVICE_MAX + 1];

// Defaults read from the environment at load (sim_environment.cpp).
extern load_defaults defaults;

struct locked {
    locked() { AcquireSRWLockExclusive(&state_lock); }
    ~locked() { ReleaseSRWLockExclusive(&state_lock); }
    locked(const locked&) = delete;
    locked& operator=(const locked&) = delete;
};

// ---- State -----------------------------------------------------------------

// The variant and its report length, with a static report of zeros.
void set_variant_locked(int variant);
// Frame 0 of the report grid is due at `now`; nothing is delivered yet.
void restart_grid_locked(long long now);
void reset_locked();

// ---- Records ---------------------------------------------------------------

// A call of this kind on this handle (null: none), starting now.
sim_call new_call(int kind, const libusb_device_handle* handle);
// Appends a call and returns its index for finish_call_locked.
unsigned long long record_call_locked(const sim_call& call);
// Fills in the outcome of a call recorded at its start, unless a reset or
// the ring has dropped it since.
void finish_call_locked(unsigned long long generation, unsigned long long index, int result, int transferred);

// ---- Result queues ---------------------------------------------------------

// Appends an entry: 0, or -1 when the queue is full.
int push(result_queue& queue, int result, int transferred);
// Takes the oldest entry of a queue that has one.
scripted_result pop(result_queue& queue);

// ---- Handles ---------------------------------------------------------------

// The handle slot behind a pointer the caller passed, or null when the
// pointer is none of ours.
libusb_device_handle* find_handle(libusb_device_handle* handle);
// An open handle of ours, or null after counting the misuse.
libusb_device_handle* usable_handle_locked(libusb_device_handle* handle);
bool is_claimed(const libusb_device_handle* handle, int interface_number);
void set_claimed(libusb_device_handle* handle, int interface_number, bool claimed);
int claimed_count(const libusb_device_handle* handle);
// A slot never used before if there is one, so that a stale pointer stays
// detectable; else the closed slot with the lowest id. Null when all are open.
libusb_device_handle* allocate_handle_locked();

// ---- Transfers (sim_transfers.cpp) -----------------------------------------

int interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                       int* transferred, unsigned int timeout_ms);
int bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                  int* transferred, unsigned int timeout_ms);

// Finds the system call a waiting read sleeps in; DllMain calls it at load.
void find_wait_calls();

}  // namespace sim
