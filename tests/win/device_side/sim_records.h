// Reading the simulated controller's call record in the device-side tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "device_harness.h"
#include "sim_control.h"

namespace device_test {

// The scenario of a test against the simulated controller.
class sim_scenario : public variant_scenario {
protected:
    // The x86 DLL loaded as the host loads it, over a fresh folder `name`
    // and the simulated controller speaking this variant.
    host::chuni_io start(const wchar_t* name) {
        fresh_folder(name);
        sim_set_variant(variant());
        return load_device_side(variant());
    }
};

// The kept calls whose kind is in `mask`, oldest first.
inline std::vector<sim_call> sim_calls(unsigned mask) {
    std::vector<sim_call> calls(SIM_CALL_HISTORY);
    calls.resize(static_cast<std::size_t>(sim_get_calls(mask, calls.data(), SIM_CALL_HISTORY)));
    return calls;
}

// Calls that set up or tear down a handle: everything but the transfers.
inline constexpr unsigned sim_handle_calls =
    SIM_MASK_ALL & ~(SIM_MASK(SIM_CALL_INTERRUPT) | SIM_MASK(SIM_CALL_BULK));

inline std::vector<int> kinds_of(const std::vector<sim_call>& calls) {
    std::vector<int> kinds;
    for (const sim_call& call : calls) kinds.push_back(call.kind);
    return kinds;
}

// The calls of `mask` made after the first `skip` of them.
inline std::vector<sim_call> sim_calls_after(unsigned mask, std::size_t skip) {
    std::vector<sim_call> calls = sim_calls(mask);
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(skip, calls.size())));
    return calls;
}

}  // namespace device_test
