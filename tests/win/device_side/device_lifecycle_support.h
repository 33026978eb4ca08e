// What the tests of the x86 DLLs' init, start and stop calls share: the
// scenario fixture, the init failure record and the threads a call started.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device_harness.h"
#include "process_probe.h"
#include "sim_records.h"
#include "test_folders.h"

namespace device_test {

inline const std::string init_failed = error_prefix + "Could not initialize controller: ";

class DeviceLifecycle : public sim_scenario {};

inline const std::uint8_t colours[256] = {};

// The threads started since `before`, each with the module it started in.
inline std::string new_threads(const std::vector<DWORD>& before) { return describe_threads(threads_since(before)); }

}  // namespace device_test
