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

// Empty until the first successful jvs_init, then set for good: a poll on
// another thread may be reading through it at any moment, so the handle and
// its view are never released.
std::atomic<block_handle*> jvs_block_slot{nullptr};

}  // namespace

std::int32_t jvs_init() {
    auto block = acquire_shared_block(false, report_size);
    if (!block) {
        log_acquire_failure(block.error());
        return status_failed;
    }
    // A later init finds the block it opened before: while that handle is
    // open the name can only lead to the same block. So the slot keeps its
    // handle, and the one just acquired is given back. Swapping them would
    // unmap the view under a poll that is still reading it.
    auto* acquired = new block_handle(std::move(*block));
    block_handle* empty = nullptr;
    if (!jvs_block_slot.compare_exchange_strong(empty, acquired, std::memory_order_acq_rel)) {
        release_shared_block(*acquired);
        delete acquired;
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
