// How a failure message appears inside a log record.
#pragma once

#include <string>
#include <string_view>

namespace slidebridge {

// The message between double quotes, with a backslash before every double
// quote and every backslash inside it.
std::string quoted_text(std::string_view message);

}  // namespace slidebridge
