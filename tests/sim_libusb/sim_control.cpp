// The simulated controller's control API (sim_control.h): what a test sets
// up and reads back. Each function takes the state lock for its own work.
#include <cstring>

#include "qpc_clock.h"
#include "sim_state.h"

using namespace sim;

namespace {

// Report number `sequence`'s delivery while the history still holds it;
// the caller holds the lock.
const delivery* kept_delivery(unsigned sequence) {
    // Sequence numbers start at 1, so 0 names no report; without this test an entry still holding
    // number 0 would match.
    if (sequence == 0) return nullptr;
    // Numbers that differ by a multiple of 8192 share an entry: 5 and 8197 both land on entry 5.
    // The entry's own number therefore has to be compared before its times are used.
    const delivery& entry = state.deliveries[sequence % SIM_DELIVERY_HISTORY];
    if (entry.sequence != sequence || sequence > state.delivered) return nullptr;
    // Points into the history itself, so callers copy the fields out before their guard ends.
    return &entry;
}

}  // namespace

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
        // A killed handle keeps its open flag, so sim_open_handle_count goes on counting it.
        // Plugging the controller in again clears no dead mark here.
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
    // The sixteenth device takes index 15; a seventeenth is refused and leaves the list unchanged.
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
    // Clearing the whole buffer first keeps a short report from trailing old bytes: after 36
    // bytes, a new report of 11 leaves bytes 11 to 35 at zero.
    std::memset(state.report, 0, sizeof state.report);
    std::memcpy(state.report, data, static_cast<std::size_t>(length));
    state.report_length = length;
    return 0;
}

int sim_set_mode(int mode) {
    if (mode != SIM_MODE_STATIC && mode != SIM_MODE_PATTERN && mode != SIM_MODE_PLAYER && mode != SIM_MODE_BLINKS) {
        return -1;
    }
    locked guard;
    state.mode = mode;
    // Choosing the player again while it runs also restarts its clock; the other modes leave the
    // origin alone.
    if (mode == SIM_MODE_PLAYER) {
        state.player_origin = host::qpc_now();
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
    // The rate and the grid change under one lock, so no other holder of the lock sees the new
    // rate on the old grid.
    restart_grid_locked(host::qpc_now());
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
    // Bounds the index into calls_by_kind. SIM_CALL_EXIT is the highest kind, so a kind numbered
    // above it needs this limit raised too.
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
    // The number of the oldest call still kept: after 16390 calls the scan starts at call 6. The
    // comparison keeps the unsigned subtraction from wrapping while fewer calls exist. When more
    // calls match than max allows, the newest are the ones left out.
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
        // Walks from the newest call backwards: with 3 calls recorded, the entries visited are 2,
        // 1, 0. Since back stays below calls_total, the index cannot wrap below zero.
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
    // The first test refuses packets not yet sent, the second those already overwritten. After 300
    // packets, back 255 reads packet 44, the oldest kept, while back 256 would land on the entry
    // of packet 299.
    if (static_cast<unsigned long long>(back) >= state.bulk_total || back >= SIM_BULK_HISTORY) {
        return 0;
    }
    *out = state.bulk[(state.bulk_total - 1 - static_cast<unsigned long long>(back)) % SIM_BULK_HISTORY];
    return 1;
}

int sim_get_delivery(unsigned sequence, long long* qpc) {
    if (!qpc) {
        return 0;
    }
    locked guard;
    const delivery* entry = kept_delivery(sequence);
    if (!entry) {
        return 0;
    }
    *qpc = entry->qpc;
    return 1;
}

int sim_get_delivery_slot(unsigned sequence, long long* frame, long long* due_qpc, long long* posted_qpc) {
    if (!frame || !due_qpc || !posted_qpc) {
        return 0;
    }
    locked guard;
    // Both delivery getters use this lookup under their own guard, and write nothing to the
    // caller's variables when it finds no entry.
    const delivery* entry = kept_delivery(sequence);
    if (!entry) {
        return 0;
    }
    *frame = entry->frame;
    *due_qpc = entry->due;
    *posted_qpc = entry->posted;
    return 1;
}

}  // extern "C"
