// The HRESULT status codes the initialisers return to the host.
#pragma once

#include <cstdint>

namespace slidebridge {

// HRESULTs the initialisers return to the host.
inline constexpr std::int32_t status_ok = 0;
inline constexpr std::int32_t status_failed = static_cast<std::int32_t>(0x80004005);  // E_FAIL

}  // namespace slidebridge
