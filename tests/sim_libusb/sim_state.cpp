// The simulated controller's state and its bookkeeping: reset, the call
// record, the scripted result queues and the handle slots.
#include "sim_state.h"

#include <cstring>

#include "qpc_clock.h"

namespace sim {

// Holds the simulator's shared state and the bookkeeping on it. Nothing here takes state_lock: the
// caller holds it around these functions. A reset refills the state from the defaults but leaves
// the handle slots in place, so handles opened before it still resolve. A call is built by
// new_call and stored by record_call_locked; one that waits is completed later by
// finish_call_locked, using the generation and index kept from its start.
SRWLOCK state_lock = SRWLOCK_INIT;
sim_state state;
libusb_device_handle handles[max_handles];
int next_unused_handle;
libusb_device device_objects[SIM_DEVICE_MAX + 1];
load_defaults defaults;

void set_variant_locked(int variant) {
    state.variant = variant;
    state.report_length = static_cast<int>(variant_reports::report_length(variant));
    std::memset(state.report, 0, sizeof state.report);
}

void restart_grid_locked(long long now) {
    state.grid_origin = now;
    // With -1 the next frame to deliver is frame 0.
    state.last_frame = -1;
}

void reset_locked() {
    // Kept outside the state, because the memset below would set it back and an old generation
    // could match again.
    static unsigned long long generations;
    std::memset(&state, 0, sizeof state);
    state.generation = ++generations;
    state.attached = defaults.attached;
    state.init_result = defaults.init_result;
    state.open_result = defaults.open_result;
    state.claim_result = defaults.claim_result;
    state.bulk_result = defaults.bulk_result;
    std::memcpy(state.devices, defaults.devices, sizeof state.devices);
    state.device_count = defaults.device_count;
    state.mode = defaults.mode;
    set_variant_locked(defaults.variant);
    // Must follow set_variant_locked, which sets the length to the variant's own.
    if (defaults.report_length > 0) state.report_length = defaults.report_length;
    // Only the rest of a partly read report is dropped; open, dead and claimed stay as they were.
    for (int i = 0; i < next_unused_handle; ++i) handles[i].pending_length = 0;
    state.rate_hz = default_rate_hz;
    long long now = host::qpc_now();
    restart_grid_locked(now);
    state.player_origin = now;
}

// ---- Records ---------------------------------------------------------------

sim_call new_call(int kind, const libusb_device_handle* handle) {
    sim_call call{};
    call.kind = kind;
    call.handle = handle ? handle->id : 0;
    call.qpc = host::qpc_now();
    return call;
}

unsigned long long record_call_locked(const sim_call& call) {
    unsigned long long index = state.calls_total++;
    state.calls[index % SIM_CALL_HISTORY] = call;
    state.calls_by_kind[call.kind]++;
    return index;
}

void finish_call_locked(unsigned long long generation, unsigned long long index, int result, int transferred) {
    // The slot of index 0 is reused once SIM_CALL_HISTORY more calls are recorded; the difference
    // then exceeds the history and the newer call is left alone.
    if (generation != state.generation || index >= state.calls_total ||
        state.calls_total - index > SIM_CALL_HISTORY) {
        return;
    }
    sim_call& call = state.calls[index % SIM_CALL_HISTORY];
    call.result = result;
    call.transferred = transferred;
}

// ---- Result queues -----------------------------------------------------------

int push(result_queue& queue, int result, int transferred) {
    if (queue.count == SIM_SCRIPT_MAX) {
        return -1;
    }
    queue.entries[(queue.head + queue.count) % SIM_SCRIPT_MAX] = {result, transferred};
    queue.count++;
    return 0;
}

// The queue must not be empty: count would go negative and a stale entry would be returned.
scripted_result pop(result_queue& queue) {
    scripted_result entry = queue.entries[queue.head];
    queue.head = (queue.head + 1) % SIM_SCRIPT_MAX;
    queue.count--;
    return entry;
}

// ---- Handles -----------------------------------------------------------------

libusb_device_handle* find_handle(libusb_device_handle* handle) {
    // Compares addresses as integers, so a foreign or stale pointer is rejected without being
    // read.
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

libusb_device_handle* usable_handle_locked(libusb_device_handle* handle) {
    libusb_device_handle* found = find_handle(handle);
    // A dead handle that is still open passes; callers check dead themselves.
    if (!found || !found->open) {
        state.misuse++;
        return nullptr;
    }
    return found;
}

bool is_claimed(const libusb_device_handle* handle, int interface_number) {
    // Interface 10 is bit 2 of byte 1; numbers outside 0 to 255 would index past the array.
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

libusb_device_handle* allocate_handle_locked() {
    libusb_device_handle* handle = nullptr;
    if (next_unused_handle < max_handles) {
        handle = &handles[next_unused_handle];
        // The id is the slot index plus one, and a reused slot keeps it.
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
    // A reused slot still carries the claims and pending bytes of its last use.
    std::memset(handle->claimed, 0, sizeof handle->claimed);
    handle->pending_length = 0;
    return handle;
}

}  // namespace sim
