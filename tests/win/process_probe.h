// What a Windows test process holds, for tests that check that nothing a
// call opened stays open.
#pragma once

#include <windows.h>

#include <cstdint>

namespace test_support {

// Open handles of this process. Wine's GetProcessHandleCount answers 0, so
// the handle values are probed: Wine hands them out as small multiples of 4.
inline int handle_count() {
    int count = 0;
    DWORD flags = 0;
    for (std::uintptr_t value = 4; value < 0x10000; value += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    return count;
}

// Views of mapped files in this process's address space.
inline int mapped_view_count() {
    int count = 0;
    MEMORY_BASIC_INFORMATION info;
    const char* address = nullptr;
    while (VirtualQuery(address, &info, sizeof info) == sizeof info) {
        if (info.Type == MEM_MAPPED && info.BaseAddress == info.AllocationBase) ++count;
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return count;
}

}  // namespace test_support
