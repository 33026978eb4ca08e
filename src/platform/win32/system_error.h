// Text of a Windows error code, for messages that name the OS error.
#pragma once

#include <cstdint>
#include <string>

namespace slidebridge::platform {

// "<system's text> (os error <code>)".
std::string system_error_text(std::uint32_t code);

}  // namespace slidebridge::platform
