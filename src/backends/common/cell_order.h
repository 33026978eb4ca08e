// Where the controller's slider items land in the host's cell order: the
// pairs of items in reverse order, the order within a pair kept.
#pragma once

#include <cstddef>

#include "backends/common.h"

namespace slidebridge {

// Host cell of report item i (touch bit or pressure byte).
constexpr std::size_t cell_of_item(std::size_t item) { return 30 + 2 * (item % 2) - item; }

static_assert(cell_of_item(0) == 30 && cell_of_item(1) == 31 && cell_of_item(30) == 0 && cell_of_item(31) == 1);

}  // namespace slidebridge
