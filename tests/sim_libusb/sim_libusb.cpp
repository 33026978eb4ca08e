// A simulated TASOLLER behind the libusb 1.0 entry points the library uses.
// Built as a test-only 32-bit libusb-1.0.dll; the control API is described
// in sim_control.h.
//
// The state sim_reset restores sits in one struct; all of it is under one SRW
// lock. A waiting interrupt read drops the lock and waits in slices of at
// most 1 ms, so an unplug, a scripted result or a reset reaches it within
// about a millisecond; it sleeps through each slice without spinning, so the
// reading thread spends almost no CPU time in the sim.

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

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

using slidebridge::usb_device_descriptor;
using slidebridge::usb_version;

namespace {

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

constexpr usb_version version{1, 0, 26, 11724, "", "https://libusb.info"};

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

SRWLOCK state_lock = SRWLOCK_INIT;
sim_state state;
libusb_context the_context;
libusb_device_handle handles[max_handles];
libusb_device device_objects[SIM_DEVICE_MAX + 1];
int next_unused_handle;  // handles[0 .. next_unused_handle) have been used
long long qpc_frequency = 1;

// Defaults read from the environment at load.
load_defaults defaults;
// defaults.hold_file, open with no sharing while a handle is open; like the
// handles it survives sim_reset.
HANDLE hold = INVALID_HANDLE_VALUE;

using nt_delay_execution_fn = LONG(NTAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);
nt_delay_execution_fn nt_delay_execution;

struct locked {
    locked() { AcquireSRWLockExclusive(&state_lock); }
    ~locked() { ReleaseSRWLockExclusive(&state_lock); }
    locked(const locked&) = delete;
    locked& operator=(const locked&) = delete;
};

long long qpc_now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int report_length_of(int variant) {
    return static_cast<int>(variant_reports::report_length(variant));
}

void set_variant_locked(int variant) {
    state.variant = variant;
    state.report_length = report_length_of(variant);
    std::memset(state.report, 0, sizeof state.report);
}

void restart_grid_locked(long long now) {
    state.grid_origin = now;
    state.last_frame = -1;
}

void reset_locked() {
    static unsigned long long generations;
    std::memset(&state, 0, sizeof state);
    state.generation = ++generations;
    state.attached = defaults.attached;
    state.open_result = defaults.open_result;
    state.claim_result = defaults.claim_result;
    state.bulk_result = defaults.bulk_result;
    std::memcpy(state.devices, defaults.devices, sizeof state.devices);
    state.device_count = defaults.device_count;
    state.mode = defaults.mode;
    set_variant_locked(defaults.variant);
    if (defaults.report_length > 0) state.report_length = defaults.report_length;
    for (int i = 0; i < next_unused_handle; ++i) handles[i].pending_length = 0;
    state.rate_hz = default_rate_hz;
    long long now = qpc_now();
    restart_grid_locked(now);
    state.player_origin = now;
}

// ---- Records ---------------------------------------------------------------

// Appends a call and returns its index for finish_call.
unsigned long long record_call_locked(const sim_call& call) {
    unsigned long long index = state.calls_total++;
    state.calls[index % SIM_CALL_HISTORY] = call;
    state.calls_by_kind[call.kind]++;
    return index;
}

// Fills in the outcome of a call recorded at its start, unless a reset or
// the ring has dropped it since.
void finish_call_locked(unsigned long long generation, unsigned long long index, int result, int transferred) {
    if (generation != state.generation || index >= state.calls_total ||
        state.calls_total - index > SIM_CALL_HISTORY) {
        return;
    }
    sim_call& call = state.calls[index % SIM_CALL_HISTORY];
    call.result = result;
    call.transferred = transferred;
}

sim_call new_call(int kind, const libusb_device_handle* handle) {
    sim_call call{};
    call.kind = kind;
    call.handle = handle ? handle->id : 0;
    call.qpc = qpc_now();
    return call;
}

// ---- Handles -----------------------------------------------------------------

// The handle slot behind a pointer the caller passed, or null when the
// pointer is none of ours.
libusb_device_handle* find_handle(libusb_device_handle* handle) {
    auto address = reinterpret_cast<std::uintptr_t>(handle);
    auto first = reinterpret_cast<std::uintptr_t>(&handles[0]);
    if (address < first || (address - first) % sizeof(libusb_device_handle) != 0) {
        return nullptr;
    }
    std::uintptr_t slot = (address - first) / sizeof(libusb_device_handle);
    if (slot >= static_cast<std::uintptr_t>(next_unused_handle)) {
        return nullptr;
    }
    return &handles[slot];
}

// An open handle of ours, or null after counting the misuse.
libusb_device_handle* usable_handle_locked(libusb_device_handle* handle) {
    libusb_device_handle* found = find_handle(handle);
    if (!found || !found->open) {
        state.misuse++;
        return nullptr;
    }
    return found;
}

bool is_claimed(const libusb_device_handle* handle, int interface_number) {
    return (handle->claimed[interface_number / 8] >> (interface_number % 8)) & 1;
}

void set_claimed(libusb_device_handle* handle, int interface_number, bool claimed) {
    auto bit = static_cast<std::uint8_t>(1u << (interface_number % 8));
    if (claimed) {
        handle->claimed[interface_number / 8] |= bit;
    } else {
        handle->claimed[interface_number / 8] &= static_cast<std::uint8_t>(~bit);
    }
}

int claimed_count(const libusb_device_handle* handle) {
    int count = 0;
    for (int i = 0; i < 256; ++i) {
        count += is_claimed(handle, i);
    }
    return count;
}

// A slot never used before if there is one, so that a stale pointer stays
// detectable; else the closed slot with the lowest id.
libusb_device_handle* allocate_handle_locked() {
    libusb_device_handle* handle = nullptr;
    if (next_unused_handle < max_handles) {
        handle = &handles[next_unused_handle];
        handle->id = ++next_unused_handle;
    } else {
        for (auto& candidate : handles) {
            if (!candidate.open) {
                handle = &candidate;
                break;
            }
        }
        if (!handle) {
            return nullptr;
        }
    }
    handle->open = true;
    handle->dead = false;
    std::memset(handle->claimed, 0, sizeof handle->claimed);
    handle->pending_length = 0;
    return handle;
}

// ---- Reports -----------------------------------------------------------------

void encode_pattern(unsigned sequence, int variant, unsigned char* report) {
    std::memset(report, 0, SIM_REPORT_MAX);
    const variant_reports::layout& layout = variant_reports::layout_of(variant);
    for (std::size_t i = 0; i < 32; ++i) {
        if ((sequence >> i) & 1) {
            variant_reports::set_item(layout, report, i, 0xFF);
        }
    }
}

unsigned player_ms_locked(long long now) {
    return static_cast<unsigned>((now - state.player_origin) * 1000 / qpc_frequency);
}

// The report a delivery now would carry, for the given sequence number.
// Returns its length.
int current_report_locked(unsigned sequence, long long now, unsigned char* report) {
    switch (state.mode) {
    case SIM_MODE_PATTERN:
        encode_pattern(sequence, state.variant, report);
        return report_length_of(state.variant);
    case SIM_MODE_PLAYER:
        std::memset(report, 0, SIM_REPORT_MAX);
        return sim_player_report(player_ms_locked(now), state.variant, report, SIM_REPORT_MAX);
    default:
        std::memcpy(report, state.report, SIM_REPORT_MAX);
        return state.report_length;
    }
}

long long frame_due(long long frame) {
    return state.grid_origin + frame * qpc_frequency / state.rate_hz;
}

long long latest_due_frame(long long now) {
    return (now - state.grid_origin) * state.rate_hz / qpc_frequency;
}

// Waits until the qpc time `target` or a little after, without spinning:
// one NtDelayExecution (not alertable, so under Wine it stays in the process
// and never reaches the wineserver) for the whole time left. It wakes late by
// the host's timer slack, some tens of microseconds under Wine on Linux, so
// a report lands that much after its frame is due; the frame grid itself
// does not drift, since every wait aims at a due time and not at a length.
void wait_until(long long target) {
    const long long left = target - qpc_now();
    if (left <= 0) {
        return;
    }
    const long long left_100ns = (left * 10'000'000 + qpc_frequency - 1) / qpc_frequency;
    if (nt_delay_execution) {
        LARGE_INTEGER interval;
        interval.QuadPart = -left_100ns;
        nt_delay_execution(FALSE, &interval);
    } else {
        Sleep(static_cast<DWORD>((left_100ns + 9'999) / 10'000));
    }
}

void set_transferred(int* transferred, int count) {
    if (transferred) {
        *transferred = count;
    }
}

int clamp_count(int count, int limit) {
    if (count < 0) {
        return 0;
    }
    return count < limit ? count : limit;
}

scripted_result pop(result_queue& queue) {
    scripted_result entry = queue.entries[queue.head];
    queue.head = (queue.head + 1) % SIM_SCRIPT_MAX;
    queue.count--;
    return entry;
}

int push(result_queue& queue, int result, int transferred) {
    if (queue.count == SIM_SCRIPT_MAX) {
        return -1;
    }
    queue.entries[(queue.head + queue.count) % SIM_SCRIPT_MAX] = {result, transferred};
    queue.count++;
    return 0;
}

// Checks shared by both transfers: true when the transfer may go on, else
// false with the code to return.
bool transfer_allowed_locked(libusb_device_handle*& handle, unsigned char endpoint, unsigned char expected_endpoint,
                             const unsigned char* data, int length, int& failure) {
    handle = usable_handle_locked(handle);
    if (!handle) {
        failure = error_no_device;
        return false;
    }
    if (handle->dead) {
        failure = error_no_device;
        return false;
    }
    if (endpoint != expected_endpoint || !is_claimed(handle, controller_interface)) {
        state.misuse++;
        failure = error_not_found;
        return false;
    }
    if (length < 0 || (!data && length > 0)) {
        state.misuse++;
        failure = error_invalid_param;
        return false;
    }
    return true;
}

// Keeps bytes [taken, length) of `report` for the handle's next read. A
// read of no bytes keeps nothing: no piece of the report was taken.
void keep_rest(libusb_device_handle* handle, const unsigned char* report, int length, int taken) {
    int rest = taken > 0 ? length - taken : 0;
    if (rest > 0) std::memmove(handle->pending, report + taken, static_cast<std::size_t>(rest));
    handle->pending_length = rest > 0 ? rest : 0;
}

int interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                       int* transferred, unsigned int timeout_ms) {
    long long start = qpc_now();
    long long deadline = timeout_ms == 0 ? INT64_MAX : start + static_cast<long long>(timeout_ms) * qpc_frequency / 1000;

    locked guard;
    sim_call call = new_call(SIM_CALL_INTERRUPT, find_handle(handle));
    call.endpoint = endpoint;
    call.length = length;
    call.timeout_ms = timeout_ms;
    unsigned long long generation = state.generation;
    unsigned long long index = record_call_locked(call);
    state.reads++;

    auto finish = [&](int result, int count) {
        set_transferred(transferred, count);
        finish_call_locked(generation, index, result, count);
        return result;
    };

    unsigned char report[SIM_REPORT_MAX];
    for (;;) {
        int failure = 0;
        libusb_device_handle* usable = handle;
        if (!transfer_allowed_locked(usable, endpoint, input_endpoint, data, length, failure)) {
            return finish(failure, 0);
        }
        long long now = qpc_now();
        if (usable->pending_length > 0) {
            // The rest of a report that an earlier read cut short.
            int count = length < usable->pending_length ? length : usable->pending_length;
            if (count > 0) std::memcpy(data, usable->pending, static_cast<std::size_t>(count));
            keep_rest(usable, usable->pending, usable->pending_length, count);
            return finish(success, count);
        }
        if (state.read_script.count > 0) {
            scripted_result entry = pop(state.read_script);
            int report_length = current_report_locked(static_cast<unsigned>(state.delivered), now, report);
            int count = clamp_count(entry.transferred, length < report_length ? length : report_length);
            if (count > 0) std::memcpy(data, report, static_cast<std::size_t>(count));
            return finish(entry.result, count);
        }
        long long wake = INT64_MAX;
        if (state.rate_hz > 0) {
            long long frame = latest_due_frame(now);
            if (frame > state.last_frame) {
                state.last_frame = frame;
                auto sequence = static_cast<unsigned>(++state.delivered);
                int report_length = current_report_locked(sequence, now, report);
                int count = length < report_length ? length : report_length;
                if (count > 0) std::memcpy(data, report, static_cast<std::size_t>(count));
                keep_rest(usable, report, report_length, count);
                state.deliveries[sequence % SIM_DELIVERY_HISTORY] = {sequence, qpc_now()};
                return finish(success, count);
            }
            wake = frame_due(state.last_frame + 1);
        }
        if (now >= deadline) {
            return finish(error_timeout, 0);
        }
        long long target = wake < deadline ? wake : deadline;
        long long slice_end = now + qpc_frequency / 1000;
        if (slice_end < target) {
            target = slice_end;
        }
        ReleaseSRWLockExclusive(&state_lock);
        wait_until(target);
        AcquireSRWLockExclusive(&state_lock);
    }
}

int bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                  int* transferred, unsigned int timeout_ms) {
    locked guard;
    sim_call call = new_call(SIM_CALL_BULK, find_handle(handle));
    call.endpoint = endpoint;
    call.length = length;
    call.timeout_ms = timeout_ms;

    sim_bulk_packet& packet = state.bulk[state.bulk_total % SIM_BULK_HISTORY];
    packet.index = state.bulk_total++;
    packet.handle = call.handle;
    packet.endpoint = endpoint;
    packet.length = length;
    std::memset(packet.data, 0, sizeof packet.data);
    if (data && length > 0) {
        std::memcpy(packet.data, data, static_cast<std::size_t>(length < SIM_BULK_DATA_MAX ? length : SIM_BULK_DATA_MAX));
    }

    int result = success;
    int count = 0;
    libusb_device_handle* usable = handle;
    if (!transfer_allowed_locked(usable, endpoint, led_endpoint, data, length, result)) {
        count = 0;
    } else if (state.bulk_script.count > 0) {
        scripted_result entry = pop(state.bulk_script);
        result = entry.result;
        count = clamp_count(entry.transferred, length);
    } else if (state.bulk_result != success) {
        result = state.bulk_result;
        count = 0;
    } else {
        result = success;
        count = length;
    }
    packet.result = result;
    packet.transferred = count;
    call.result = result;
    call.transferred = count;
    record_call_locked(call);
    set_transferred(transferred, count);
    return result;
}

// ---- Devices -----------------------------------------------------------------

// The slots of the listed devices, in list order; returns how many.
int list_devices_locked(int* slots) {
    // Plugged in by the test from another process: it creates the file.
    if (!state.attached && !defaults.attach_file.empty() &&
        GetFileAttributesA(defaults.attach_file.c_str()) != INVALID_FILE_ATTRIBUTES)
        state.attached = true;
    int count = 0;
    for (int i = 0; i < state.device_count; ++i) slots[count++] = i;
    if (state.attached) slots[count++] = controller_slot;
    return count;
}

void device_ids_locked(int slot, std::uint16_t& vendor, std::uint16_t& product) {
    if (slot == controller_slot) {
        vendor = controller_vendor;
        product = controller_product;
    } else {
        vendor = state.devices[slot].vendor;
        product = state.devices[slot].product;
    }
}

// WinUSB opens a device for one process at a time; another process's open
// gets ERROR_ACCESS_DENIED, which libusb returns as LIBUSB_ERROR_ACCESS. With
// a hold file, every process given that file shares one controller.
bool take_hold_locked() {
    if (defaults.hold_file.empty() || hold != INVALID_HANDLE_VALUE) return true;
    hold = CreateFileA(defaults.hold_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    return hold != INVALID_HANDLE_VALUE;
}

void let_go_of_hold_locked() {
    for (int i = 0; i < next_unused_handle; ++i)
        if (handles[i].open) return;
    if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
    hold = INVALID_HANDLE_VALUE;
}

// libusb_open of a listed device: 0 with a new handle, or the device's code.
int open_device_locked(int slot, libusb_device_handle*& handle) {
    handle = nullptr;
    int result = success;
    if (slot == controller_slot) {
        result = state.attached ? state.open_result : error_no_device;
    } else if (slot < 0 || slot >= state.device_count) {
        result = error_no_device;
    } else {
        result = state.devices[slot].open_result;
    }
    if (result != success) return result;
    if (slot == controller_slot && !take_hold_locked()) return error_access;
    handle = allocate_handle_locked();
    if (!handle) {
        state.misuse++;
        return error_no_mem;
    }
    return success;
}

}  // namespace

// ---- libusb entry points -------------------------------------------------------

extern "C" {

void USB_CALL libusb_exit(libusb_context*) {
    locked guard;
    record_call_locked(new_call(SIM_CALL_EXIT, nullptr));
}

const usb_version* USB_CALL libusb_get_version(void) { return &version; }

long USB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
    locked guard;
    sim_call call = new_call(SIM_CALL_GET_DEVICE_LIST, nullptr);
    int slots[SIM_DEVICE_MAX + 1];
    int count = list_devices_locked(slots);
    auto* devices = static_cast<libusb_device**>(HeapAlloc(GetProcessHeap(), 0, sizeof(libusb_device*) * (count + 1)));
    if (!devices || !list) {
        if (devices) HeapFree(GetProcessHeap(), 0, devices);
        call.result = devices ? error_invalid_param : error_no_mem;
        record_call_locked(call);
        return call.result;
    }
    for (int i = 0; i < count; ++i) devices[i] = &device_objects[slots[i]];
    devices[count] = nullptr;
    *list = devices;
    call.result = count;
    record_call_locked(call);
    return count;
}

void USB_CALL libusb_free_device_list(libusb_device** list, int) {
    if (list) HeapFree(GetProcessHeap(), 0, list);
}

int USB_CALL libusb_get_device_descriptor(libusb_device* device, usb_device_descriptor* descriptor) {
    if (!device || !descriptor) return error_invalid_param;
    locked guard;
    std::memset(descriptor, 0, sizeof *descriptor);
    descriptor->bLength = 18;
    descriptor->bDescriptorType = 1;
    descriptor->bcdUSB = 0x0200;
    descriptor->bMaxPacketSize0 = 64;
    descriptor->bNumConfigurations = 1;
    device_ids_locked(device->slot, descriptor->idVendor, descriptor->idProduct);
    return success;
}

int USB_CALL libusb_open(libusb_device* device, libusb_device_handle** handle) {
    if (!device || !handle) return error_invalid_param;
    locked guard;
    sim_call call = new_call(SIM_CALL_OPEN_DEVICE, nullptr);
    device_ids_locked(device->slot, call.vendor, call.product);
    libusb_device_handle* opened = nullptr;
    call.result = open_device_locked(device->slot, opened);
    call.handle = opened ? opened->id : 0;
    record_call_locked(call);
    if (opened) *handle = opened;
    return call.result;
}

int USB_CALL libusb_init(libusb_context** context) {
    locked guard;
    sim_call call = new_call(SIM_CALL_INIT, nullptr);
    call.result = state.init_result;
    record_call_locked(call);
    if (state.init_result == success && context) {
        *context = &the_context;
    }
    return state.init_result;
}

libusb_device_handle* USB_CALL libusb_open_device_with_vid_pid(libusb_context*, std::uint16_t vendor,
                                                               std::uint16_t product) {
    locked guard;
    sim_call call = new_call(SIM_CALL_OPEN, nullptr);
    call.vendor = vendor;
    call.product = product;
    libusb_device_handle* handle = nullptr;
    // As libusb: the first listed device with the ids, opened or nothing.
    int listed[SIM_DEVICE_MAX + 1];
    int count = list_devices_locked(listed);
    for (int i = 0; i < count; ++i) {
        std::uint16_t device_vendor = 0, device_product = 0;
        device_ids_locked(listed[i], device_vendor, device_product);
        if (device_vendor == vendor && device_product == product) {
            open_device_locked(listed[i], handle);
            break;
        }
    }
    call.handle = handle ? handle->id : 0;
    call.result = handle ? success : error_no_device;
    record_call_locked(call);
    return handle;
}

int USB_CALL libusb_set_configuration(libusb_device_handle* handle, int configuration) {
    locked guard;
    sim_call call = new_call(SIM_CALL_SET_CONFIGURATION, find_handle(handle));
    call.number = configuration;
    libusb_device_handle* usable = usable_handle_locked(handle);
    int result = success;
    if (!usable || usable->dead) {
        result = error_no_device;
    } else if (state.configuration_result != success) {
        result = state.configuration_result;
    } else if (configuration != controller_configuration) {
        result = error_not_found;
    }
    call.result = result;
    record_call_locked(call);
    return result;
}

int USB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface_number) {
    locked guard;
    sim_call call = new_call(SIM_CALL_CLAIM, find_handle(handle));
    call.number = interface_number;
    libusb_device_handle* usable = usable_handle_locked(handle);
    int result = success;
    if (!usable || usable->dead) {
        result = error_no_device;
    } else if (interface_number < 0 || interface_number > 255) {
        result = error_invalid_param;
    } else if (state.claim_result != success) {
        result = state.claim_result;
    } else if (interface_number != controller_interface) {
        result = error_not_found;
    } else {
        set_claimed(usable, interface_number, true);
    }
    call.result = result;
    record_call_locked(call);
    return result;
}

int USB_CALL libusb_release_interface(libusb_device_handle* handle, int interface_number) {
    locked guard;
    sim_call call = new_call(SIM_CALL_RELEASE, find_handle(handle));
    call.number = interface_number;
    libusb_device_handle* usable = usable_handle_locked(handle);
    int result = success;
    if (!usable) {
        result = error_no_device;
    } else if (interface_number < 0 || interface_number > 255) {
        result = error_invalid_param;
    } else if (!is_claimed(usable, interface_number)) {
        result = error_not_found;
    } else {
        set_claimed(usable, interface_number, false);
        result = usable->dead ? error_no_device : success;
    }
    call.result = result;
    record_call_locked(call);
    return result;
}

void USB_CALL libusb_close(libusb_device_handle* handle) {
    locked guard;
    sim_call call = new_call(SIM_CALL_CLOSE, find_handle(handle));
    libusb_device_handle* usable = usable_handle_locked(handle);
    if (usable) {
        call.number = claimed_count(usable);
        usable->open = false;
        let_go_of_hold_locked();
    } else {
        call.result = error_no_device;
    }
    record_call_locked(call);
}

int USB_CALL libusb_interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                       int length, int* transferred, unsigned int timeout_ms) {
    return interrupt_transfer(handle, endpoint, data, length, transferred, timeout_ms);
}

int USB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                  int length, int* transferred, unsigned int timeout_ms) {
    return bulk_transfer(handle, endpoint, data, length, transferred, timeout_ms);
}

}  // extern "C"

// The entry points must have exactly the types of the library's table.
static_assert(std::is_same_v<decltype(&libusb_init), decltype(slidebridge::usb_api::init)>);
static_assert(std::is_same_v<decltype(&libusb_open_device_with_vid_pid),
                             decltype(slidebridge::usb_api::open_device_with_vid_pid)>);
static_assert(std::is_same_v<decltype(&libusb_set_configuration), decltype(slidebridge::usb_api::set_configuration)>);
static_assert(std::is_same_v<decltype(&libusb_claim_interface), decltype(slidebridge::usb_api::claim_interface)>);
static_assert(std::is_same_v<decltype(&libusb_release_interface), decltype(slidebridge::usb_api::release_interface)>);
static_assert(std::is_same_v<decltype(&libusb_close), decltype(slidebridge::usb_api::close)>);
static_assert(std::is_same_v<decltype(&libusb_interrupt_transfer), decltype(slidebridge::usb_api::interrupt_transfer)>);
static_assert(std::is_same_v<decltype(&libusb_bulk_transfer), decltype(slidebridge::usb_api::bulk_transfer)>);
static_assert(std::is_same_v<decltype(&libusb_exit), decltype(slidebridge::usb_probe_api::exit)>);
static_assert(std::is_same_v<decltype(&libusb_get_device_list), decltype(slidebridge::usb_probe_api::get_device_list)>);
static_assert(std::is_same_v<decltype(&libusb_free_device_list), decltype(slidebridge::usb_probe_api::free_device_list)>);
static_assert(std::is_same_v<decltype(&libusb_get_device_descriptor),
                             decltype(slidebridge::usb_probe_api::get_device_descriptor)>);
static_assert(std::is_same_v<decltype(&libusb_open), decltype(slidebridge::usb_probe_api::open)>);
static_assert(std::is_same_v<decltype(&libusb_get_version), decltype(slidebridge::usb_probe_api::get_version)>);

// ---- Control API -----------------------------------------------------------------

extern "C" {

void sim_reset(void) {
    locked guard;
    reset_locked();
}

void sim_set_init_result(int code) {
    locked guard;
    state.init_result = code;
}

void sim_set_attached(int attached) {
    locked guard;
    state.attached = attached != 0;
    if (!state.attached) {
        for (int i = 0; i < next_unused_handle; ++i) {
            if (handles[i].open) {
                handles[i].dead = true;
            }
        }
    }
}

void sim_set_configuration_result(int code) {
    locked guard;
    state.configuration_result = code;
}

void sim_set_open_result(int code) {
    locked guard;
    state.open_result = code;
}

int sim_add_device(unsigned short vendor, unsigned short product, int open_result) {
    locked guard;
    if (state.device_count == SIM_DEVICE_MAX) return -1;
    state.devices[state.device_count++] = {vendor, product, open_result};
    return 0;
}

void sim_set_claim_result(int code) {
    locked guard;
    state.claim_result = code;
}

int sim_set_variant(int variant) {
    if (!slidebridge::is_variant(variant)) {
        return -1;
    }
    locked guard;
    set_variant_locked(variant);
    return 0;
}

int sim_get_variant(void) {
    locked guard;
    return state.variant;
}

int sim_set_report(const unsigned char* data, int length) {
    if (!data || length < 1 || length > SIM_REPORT_MAX) {
        return -1;
    }
    locked guard;
    std::memset(state.report, 0, sizeof state.report);
    std::memcpy(state.report, data, static_cast<std::size_t>(length));
    state.report_length = length;
    return 0;
}

int sim_set_mode(int mode) {
    if (mode != SIM_MODE_STATIC && mode != SIM_MODE_PATTERN && mode != SIM_MODE_PLAYER) {
        return -1;
    }
    locked guard;
    state.mode = mode;
    if (mode == SIM_MODE_PLAYER) {
        state.player_origin = qpc_now();
    }
    return 0;
}

int sim_get_mode(void) {
    locked guard;
    return state.mode;
}

int sim_set_report_rate(unsigned hz) {
    if (hz > max_rate_hz) {
        return -1;
    }
    locked guard;
    state.rate_hz = hz;
    restart_grid_locked(qpc_now());
    return 0;
}

int sim_queue_read_result(int result, int transferred) {
    locked guard;
    return push(state.read_script, result, transferred);
}

int sim_queue_bulk_result(int result, int transferred) {
    locked guard;
    return push(state.bulk_script, result, transferred);
}

unsigned long long sim_reads_made(void) {
    locked guard;
    return state.reads;
}

unsigned long long sim_reports_delivered(void) {
    locked guard;
    return state.delivered;
}

int sim_open_handle_count(void) {
    locked guard;
    int count = 0;
    for (int i = 0; i < next_unused_handle; ++i) {
        count += handles[i].open;
    }
    return count;
}

unsigned sim_misuse_count(void) {
    locked guard;
    return state.misuse;
}

unsigned long long sim_call_count(int kind) {
    locked guard;
    if (kind == 0) {
        return state.calls_total;
    }
    if (kind < 0 || kind > SIM_CALL_EXIT) {
        return 0;
    }
    return state.calls_by_kind[kind];
}

int sim_get_calls(unsigned kind_mask, sim_call* out, int max) {
    if (!out || max <= 0) {
        return 0;
    }
    locked guard;
    unsigned long long first = state.calls_total > SIM_CALL_HISTORY ? state.calls_total - SIM_CALL_HISTORY : 0;
    int copied = 0;
    for (unsigned long long i = first; i < state.calls_total && copied < max; ++i) {
        const sim_call& call = state.calls[i % SIM_CALL_HISTORY];
        if ((kind_mask >> call.kind) & 1) {
            out[copied++] = call;
        }
    }
    return copied;
}

int sim_get_last_call(int kind, sim_call* out) {
    if (!out) {
        return 0;
    }
    locked guard;
    unsigned long long kept = state.calls_total < SIM_CALL_HISTORY ? state.calls_total : SIM_CALL_HISTORY;
    for (unsigned long long back = 0; back < kept; ++back) {
        const sim_call& call = state.calls[(state.calls_total - 1 - back) % SIM_CALL_HISTORY];
        if (kind == 0 || call.kind == kind) {
            *out = call;
            return 1;
        }
    }
    return 0;
}

int sim_get_bulk_packet(int back, sim_bulk_packet* out) {
    if (!out || back < 0) {
        return 0;
    }
    locked guard;
    if (static_cast<unsigned long long>(back) >= state.bulk_total || back >= SIM_BULK_HISTORY) {
        return 0;
    }
    *out = state.bulk[(state.bulk_total - 1 - static_cast<unsigned long long>(back)) % SIM_BULK_HISTORY];
    return 1;
}

int sim_get_delivery(unsigned sequence, long long* qpc) {
    if (!qpc || sequence == 0) {
        return 0;
    }
    locked guard;
    const delivery& entry = state.deliveries[sequence % SIM_DELIVERY_HISTORY];
    if (entry.sequence != sequence || sequence > state.delivered) {
        return 0;
    }
    *qpc = entry.qpc;
    return 1;
}

int sim_player_report(unsigned t_ms, int variant, unsigned char* out, int capacity) {
    if (!slidebridge::is_variant(variant) || !out) {
        return -1;
    }
    int length = report_length_of(variant);
    if (capacity < length) {
        return -1;
    }
    std::memset(out, 0, static_cast<std::size_t>(length));

    unsigned cell = (t_ms / 50) % 32;
    unsigned item = cell % 2 == 0 ? 30 - cell : 32 - cell;
    unsigned beam_slot = (t_ms / 250) % 8;
    unsigned phase = t_ms % 4000;
    bool test = phase >= 1000 && phase < 1100;
    bool service = phase >= 3000 && phase < 3100;

    const variant_reports::layout& layout = variant_reports::layout_of(variant);
    variant_reports::set_item(layout, out, item, sim_player_pressure);
    if (beam_slot < 6) {
        variant_reports::set_bit(out, layout.beams[beam_slot]);
    }
    if (test) {
        variant_reports::set_bit(out, layout.test);
    }
    if (service) {
        variant_reports::set_bit(out, layout.service);
    }
    return length;
}

}  // extern "C"

// ---- Load ------------------------------------------------------------------------

namespace {

// The variable's value, or an empty text when it is unset or too long.
std::string environment(const char* name) {
    char value[512];
    DWORD size = GetEnvironmentVariableA(name, value, sizeof value);
    return size > 0 && size < sizeof value ? std::string(value, size) : std::string();
}

bool parse_int(const std::string& text, int base, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, base);
    return end && *end == '\0';
}

void read_environment() {
    std::string mode = environment("SLIDEBRIDGE_SIM");
    if (lstrcmpiA(mode.c_str(), "player") == 0) {
        defaults.mode = SIM_MODE_PLAYER;
    } else if (lstrcmpiA(mode.c_str(), "pattern") == 0) {
        defaults.mode = SIM_MODE_PATTERN;
    }
    std::string variant = environment("SLIDEBRIDGE_SIM_VARIANT");
    long variant_number = 0;
    if (parse_int(variant, 10, variant_number) && slidebridge::is_variant(static_cast<int>(variant_number)))
        defaults.variant = static_cast<int>(variant_number);
    long number = 0;
    if (parse_int(environment("SLIDEBRIDGE_SIM_REPORT_LENGTH"), 10, number) && number >= 1 && number <= SIM_REPORT_MAX)
        defaults.report_length = static_cast<int>(number);
    if (environment("SLIDEBRIDGE_SIM_ATTACHED") == "0") defaults.attached = false;
    defaults.attach_file = environment("SLIDEBRIDGE_SIM_ATTACH_FILE");
    defaults.hold_file = environment("SLIDEBRIDGE_SIM_HOLD_FILE");
    if (!defaults.attach_file.empty() && GetFileAttributesA(defaults.attach_file.c_str()) == INVALID_FILE_ATTRIBUTES)
        defaults.attached = false;
    if (parse_int(environment("SLIDEBRIDGE_SIM_OPEN"), 10, number)) defaults.open_result = static_cast<int>(number);
    if (parse_int(environment("SLIDEBRIDGE_SIM_CLAIM"), 10, number)) defaults.claim_result = static_cast<int>(number);
    if (parse_int(environment("SLIDEBRIDGE_SIM_BULK"), 10, number)) defaults.bulk_result = static_cast<int>(number);

    // "VVVV:PPPP[:CODE] ..."
    std::string devices = environment("SLIDEBRIDGE_SIM_DEVICES");
    std::size_t at = 0;
    while (at < devices.size() && defaults.device_count < SIM_DEVICE_MAX) {
        std::size_t end = devices.find(' ', at);
        std::string entry = devices.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? devices.size() : end + 1;
        std::size_t first = entry.find(':');
        if (first == std::string::npos) continue;
        std::size_t second = entry.find(':', first + 1);
        long vendor = 0, product = 0, code = error_not_supported;
        if (!parse_int(entry.substr(0, first), 16, vendor) ||
            !parse_int(entry.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1),
                       16, product) ||
            (second != std::string::npos && !parse_int(entry.substr(second + 1), 10, code)))
            continue;
        defaults.devices[defaults.device_count++] = {static_cast<std::uint16_t>(vendor),
                                                     static_cast<std::uint16_t>(product), static_cast<int>(code)};
    }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        qpc_frequency = frequency.QuadPart;
        nt_delay_execution = reinterpret_cast<nt_delay_execution_fn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDelayExecution")));
        for (int slot = 0; slot <= SIM_DEVICE_MAX; ++slot) device_objects[slot].slot = slot;
        read_environment();
        locked guard;
        reset_locked();
    }
    return TRUE;
}
