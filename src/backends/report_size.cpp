// The backend's report length from the variant list: each backend library
// compiles this file with its own SLIDEBRIDGE_VARIANT.
#include "backends/common.h"
#include "backends/variants.h"

namespace slidebridge {

static_assert(is_variant(SLIDEBRIDGE_VARIANT), "SLIDEBRIDGE_VARIANT is not in src/backends/variants.txt");

const std::size_t report_size = find_variant(SLIDEBRIDGE_VARIANT)->report_length;

}  // namespace slidebridge
