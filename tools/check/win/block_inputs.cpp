// The block's air beams and buttons, decoded by each variant's own backend.
#include "block_inputs.h"

#include "backends/variants.h"
#include "shared_block/shared_block.h"
#include "slidebridge_each_variant.h"

// Every variant's backend is linked once more into the tool, each in a
// namespace of its own (tools/check/CMakeLists.txt, backends/backend.h).
#define CHECK_DECLARE_DECODER(number)                                                              \
    namespace slidebridge::variant_##number {                                                      \
    jvs_inputs decode_jvs_inputs(const volatile std::uint8_t* block, std::size_t length);          \
    }
SLIDEBRIDGE_EACH_VARIANT(CHECK_DECLARE_DECODER)
#undef CHECK_DECLARE_DECODER

namespace check {
namespace {

using decoder = slidebridge::jvs_inputs (*)(const volatile std::uint8_t* block, std::size_t length);

decoder decoder_of(int variant) {
    switch (variant) {
#define CHECK_DECODER_CASE(number) \
    case number:                   \
        return &slidebridge::variant_##number::decode_jvs_inputs;
        SLIDEBRIDGE_EACH_VARIANT(CHECK_DECODER_CASE)
#undef CHECK_DECODER_CASE
    default:
        return nullptr;
    }
}

// Set once before the slider starts, read by its callbacks; the view stays
// mapped until the process ends, as the DLL's own does.
slidebridge::block_handle block;
decoder decode = nullptr;

}  // namespace

bool open_block_inputs(int variant) {
    const slidebridge::variant* known = slidebridge::find_variant(variant);
    decoder chosen = decoder_of(variant);
    if (known == nullptr || chosen == nullptr || block.view != nullptr) return false;
    auto acquired = slidebridge::acquire_shared_block(false, known->report_length);
    if (!acquired) return false;
    block = std::move(*acquired);
    decode = chosen;
    return true;
}

slidebridge::jvs_inputs block_inputs_now() {
    if (decode == nullptr) return {0, 0};
    return decode(block.view, block.length);
}

}  // namespace check
