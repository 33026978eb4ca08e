// How a failure message appears inside a log record.
#pragma once

#include <string>
#include <string_view>

namespace slidebridge {

// The message between double quotes, with a backslash before every double
// quote and every backslash inside it.
std::string quoted(std::string_view message);

// With a std::string argument, argument-dependent lookup also finds
// std::quoted wherever <iomanip> is visible, and that template would win
// over the string_view overload; these exact matches keep calls here.
inline std::string quoted(const std::string& message) { return quoted(std::string_view(message)); }
inline std::string quoted(const char* message) { return quoted(std::string_view(message)); }

}  // namespace slidebridge
