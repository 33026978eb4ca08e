// The contract a backend fulfils: the three functions whose body follows
// from its controller's report format and colour order. Each backend folder
// named in variants.txt (src/backends/<folder>/backend.cpp) defines exactly
// these, inside the inline namespace below; a DLL links one backend library.
// What every variant shares, the slider loop and the rest of the LED packet
// among it, is in backends/common.h.
//
// Callers name them as slidebridge::decode_slider and the like. A DLL's core
// and its backend both use the default inline namespace; a program that
// holds every backend at once (the check tool decodes each variant's air
// and buttons) compiles each backend with SLIDEBRIDGE_BACKEND_NAMESPACE set
// to a name of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backends/common.h"

namespace slidebridge {

struct jvs_inputs {
    std::uint8_t buttons;  // bit 0 test, bit 1 service
    std::uint8_t beams;    // bits 0 to 5 the six air beams
};

#ifndef SLIDEBRIDGE_BACKEND_NAMESPACE
#define SLIDEBRIDGE_BACKEND_NAMESPACE backend
#endif
inline namespace SLIDEBRIDGE_BACKEND_NAMESPACE {

// Writes the 32 host cells from the block; an item past `length` gives 0; reads each byte at most once.
void decode_slider(const volatile std::uint8_t* block, std::size_t length, std::uint8_t cells[slider_cells]);

// Returns the block's buttons and beams; reads no byte past `length`, and a missing byte counts as 0.
jvs_inputs decode_jvs_inputs(const volatile std::uint8_t* block, std::size_t length);

// Writes the packet's 31 slider colour groups from the host's in the controller's order; LED packet lock held.
void fill_slider_leds(std::uint8_t packet[led_packet_size], const std::uint8_t* host_rgb);

}  // namespace SLIDEBRIDGE_BACKEND_NAMESPACE

}  // namespace slidebridge
