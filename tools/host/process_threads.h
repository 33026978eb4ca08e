// The threads of this process, for finding the threads a loaded DLL started
// (the ids that were not there before) and measuring their CPU time.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <vector>

namespace host {

// Ids of this process's threads now, ascending; empty if the snapshot fails.
inline std::vector<DWORD> process_thread_ids() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace host
