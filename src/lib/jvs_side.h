// The exports' work in the JVS-side build: the block slot, the poll and the
// coin read.
#pragma once

#include <cstdint>

namespace slidebridge {

std::int32_t jvs_init();
void jvs_poll(std::uint8_t* buttons, std::uint8_t* beams);
void jvs_read_coin_counter(std::uint16_t* total);

}  // namespace slidebridge
