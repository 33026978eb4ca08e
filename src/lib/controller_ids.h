// How the controller shows itself on USB: its ids, the configuration and
// interface the library selects and claims, and the endpoint its input
// reports come from. For code that opens the controller without the rest of
// the library (the check tool's probe).
#pragma once

#include <cstdint>

namespace slidebridge {

inline constexpr std::uint16_t controller_vendor_id = 0x1CCF;
inline constexpr std::uint16_t controller_product_id = 0x2333;
inline constexpr int controller_configuration = 1;
inline constexpr int controller_interface = 0;
inline constexpr unsigned char input_endpoint = 0x84;

}  // namespace slidebridge
