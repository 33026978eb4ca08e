// The simulated controller's two transfers: interrupt reads of the report
// stream on its grid of frames (with partial reads, as on WinUSB) and bulk
// writes of the LED packets, both with scripted results.
#include <cstring>
#include <string>

#include "platform/win32/entry_point.h"
#include "qpc_clock.h"
#include "sim_reports.h"
#include "sim_state.h"

namespace sim {
namespace {

using nt_delay_execution_fn = LONG(NTAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);
nt_delay_execution_fn nt_delay_execution;
using rtl_wait_on_address_fn = LONG(NTAPI*)(const volatile void* address, const void* compare, SIZE_T size,
                                            const LARGE_INTEGER* timeout);
rtl_wait_on_address_fn rtl_wait_on_address;

unsigned player_ms_locked(long long now) {
    return static_cast<unsigned>((now - state.player_origin) * 1000 / host::qpc_frequency());
}

// The report a delivery now would carry, for the given sequence number.
// Returns its length.
int current_report_locked(unsigned sequence, long long now, unsigned char* report) {
    switch (state.mode) {
    case SIM_MODE_PATTERN:
        return pattern_report(sequence, state.variant, report);
    case SIM_MODE_BLINKS:
        return blink_report(sequence, state.variant, report);
    case SIM_MODE_PLAYER:
        std::memset(report, 0, SIM_REPORT_MAX);
        return sim_player_report(player_ms_locked(now), state.variant, report, SIM_REPORT_MAX);
    default:
        std::memcpy(report, state.report, SIM_REPORT_MAX);
        return state.report_length;
    }
}

long long frame_due(long long frame) {
    return state.grid_origin + frame * host::qpc_frequency() / state.rate_hz;
}

long long latest_due_frame(long long now) {
    return (now - state.grid_origin) * state.rate_hz / host::qpc_frequency();
}

// Waits until the qpc time `target` or a little after, without spinning, as
// a read on the real stack waits for the device's completion, which comes
// on the device's clock whatever the host's cores are doing. The wait is an
// address wait that nothing wakes, so its timeout ends it: it stays in the
// process under Wine and never reaches the wineserver, and it wakes late by
// the host's timer slack, some tens of microseconds on Linux, so a report
// lands that much after its frame is due. (NtDelayExecution, the fallback,
// first gives the core away under Wine; beside busy threads that put every
// wake a scheduler slice, 3 to 4 ms, late, and a 1 kHz stream fell to about
// 180 reports a second, which no device does.) The frame grid does not
// drift, since every wait aims at a due time and not at a length.
void wait_until(long long target) {
    const long long left = target - host::qpc_now();
    if (left <= 0) {
        return;
    }
    const long long frequency = host::qpc_frequency();
    LARGE_INTEGER interval;
    interval.QuadPart = -((left * 10'000'000 + frequency - 1) / frequency);
    if (rtl_wait_on_address) {
        // Nothing wakes this address: the wait ends at its timeout.
        static const LONG never_changes = 0;
        LONG compare = 0;
        rtl_wait_on_address(&never_changes, &compare, sizeof compare, &interval);
    } else if (nt_delay_execution) {
        nt_delay_execution(FALSE, &interval);
    } else {
        Sleep(static_cast<DWORD>((-interval.QuadPart + 9'999) / 10'000));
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

// What one look at the state gives a read.
struct read_step {
    bool done;       // the read returns now, with `result` and `count` bytes
    int result;
    int count;
    long long wake;  // else: the qpc time the next report is due, INT64_MAX for none
};

// One look, at qpc time `now`, of a read on a usable handle posted at qpc
// time `posted`: the rest of a report an earlier read cut short, a scripted
// result or a due report ends the read.
read_step read_step_locked(libusb_device_handle* handle, unsigned char* data, int length, long long posted,
                           long long now) {
    unsigned char report[SIM_REPORT_MAX];
    if (handle->pending_length > 0) {
        // The rest of a report that an earlier read cut short.
        int count = length < handle->pending_length ? length : handle->pending_length;
        if (count > 0) std::memcpy(data, handle->pending, static_cast<std::size_t>(count));
        keep_rest(handle, handle->pending, handle->pending_length, count);
        return {true, success, count, 0};
    }
    if (state.read_script.count > 0) {
        scripted_result entry = pop(state.read_script);
        int report_length = current_report_locked(static_cast<unsigned>(state.delivered), now, report);
        int count = clamp_count(entry.transferred, length < report_length ? length : report_length);
        if (count > 0) std::memcpy(data, report, static_cast<std::size_t>(count));
        return {true, entry.result, count, 0};
    }
    if (state.rate_hz == 0) return {false, 0, 0, INT64_MAX};
    // The host controller polls an interrupt endpoint at its frame slots
    // only: a read gets a frame that falls due once it was posted, never
    // one that was due before, so a reader that comes late waits for the
    // next slot and two reads are never a frame's fraction apart.
    long long first = posted <= state.grid_origin ? 0 : latest_due_frame(posted);
    if (frame_due(first) < posted) ++first;
    long long next = first > state.last_frame + 1 ? first : state.last_frame + 1;
    long long frame = latest_due_frame(now);
    if (now < state.grid_origin || frame < next) return {false, 0, 0, frame_due(next)};
    state.last_frame = frame;
    auto sequence = static_cast<unsigned>(++state.delivered);
    int report_length = current_report_locked(sequence, now, report);
    int count = length < report_length ? length : report_length;
    if (count > 0) std::memcpy(data, report, static_cast<std::size_t>(count));
    keep_rest(handle, report, report_length, count);
    state.deliveries[sequence % SIM_DELIVERY_HISTORY] = {sequence, host::qpc_now(), frame, frame_due(frame), posted};
    return {true, success, count, 0};
}

}  // namespace

void find_wait_calls() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    std::string missing;  // either may be missing: wait_until falls back
    slidebridge::platform::resolve_entry_point(ntdll, "NtDelayExecution", nt_delay_execution, missing);
    slidebridge::platform::resolve_entry_point(ntdll, "RtlWaitOnAddress", rtl_wait_on_address, missing);
}

// A waiting read drops the lock and waits in slices of at most 1 ms, so an
// unplug, a scripted result or a reset reaches it within about a
// millisecond; it sleeps through each slice without spinning, so the
// reading thread spends almost no CPU time in the simulator.
int interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                       int* transferred, unsigned int timeout_ms) {
    const long long frequency = host::qpc_frequency();
    long long start = host::qpc_now();
    long long deadline = timeout_ms == 0 ? INT64_MAX : start + static_cast<long long>(timeout_ms) * frequency / 1000;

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

    for (;;) {
        int failure = 0;
        libusb_device_handle* usable = handle;
        if (!transfer_allowed_locked(usable, endpoint, input_endpoint, data, length, failure)) {
            return finish(failure, 0);
        }
        long long now = host::qpc_now();
        read_step step = read_step_locked(usable, data, length, start, now);
        if (step.done) {
            return finish(step.result, step.count);
        }
        if (now >= deadline) {
            return finish(error_timeout, 0);
        }
        long long target = step.wake < deadline ? step.wake : deadline;
        long long slice_end = now + frequency / 1000;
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

}  // namespace sim
