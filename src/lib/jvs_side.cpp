#include "lib/jvs_side.h"

#include <atomic>

#include "backends/backend.h"
#include "lib/acquire_record.h"
#include "lib/coin.h"
#include "lib/status.h"
#include "platform/platform.h"
#include "shared_block/shared_block.h"

namespace slidebridge {
namespace {

// Empty until the first successful jvs_init; the host does not re-init while
// polls run, so readers only need to see a complete handle.
std::atomic<block_handle*> jvs_block_slot{nullptr};

}  // namespace

std::int32_t jvs_init() {
    auto block = acquire_shared_block(false, report_size);
    if (!block) {
        log_acquire_failure(block.error());
        return status_failed;
    }
    // The new block is in place before the old one is released.
    block_handle* previous = jvs_block_slot.exchange(new block_handle(std::move(*block)), std::memory_order_acq_rel);
    if (previous != nullptr) {
        release_shared_block(*previous);
        delete previous;
    }
    return status_ok;
}

void jvs_poll(std::uint8_t* buttons, std::uint8_t* beams) {
    if (buttons == nullptr || beams == nullptr) return;
    const block_handle* block = jvs_block_slot.load(std::memory_order_acquire);
    if (block == nullptr) return;
    jvs_inputs inputs = decode_jvs_inputs(block->view, block->length);
    const key_bindings& keys = get_key_bindings();
    if (platform::key_pressed(keys.test)) inputs.buttons |= 0x01;
    if (platform::key_pressed(keys.service)) inputs.buttons |= 0x02;
    *buttons = inputs.buttons;
    *beams = inputs.beams;
}

void jvs_read_coin_counter(std::uint16_t* total) {
    if (total == nullptr || jvs_block_slot.load(std::memory_order_acquire) == nullptr) return;
    *total = count_coin(platform::key_pressed(get_key_bindings().coin));
}

}  // namespace slidebridge
