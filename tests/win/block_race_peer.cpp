// The other side of SharedBlock.TwoWordSizesAcquireAtTheSameMoment: a
// 32-bit process that says it is ready, acquires the block when the test's
// start event fires, marks it, and checks the test's mark before it lets go.
//   block_race_peer.exe <temp folder> <event prefix>
#include <windows.h>

#include <string>

#include "shared_block/shared_block.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 10;
    SetEnvironmentVariableW(L"TMP", argv[1]);
    SetEnvironmentVariableW(L"TEMP", argv[1]);
    std::wstring prefix = argv[2];
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (prefix + L"-ready").c_str());
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (prefix + L"-go").c_str());
    HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, (prefix + L"-done").c_str());
    if (ready == nullptr || go == nullptr || done == nullptr) return 11;
    SetEvent(ready);
    if (WaitForSingleObject(go, 10000) != WAIT_OBJECT_0) return 12;

    auto block = slidebridge::acquire_shared_block(false, 11);
    if (!block) return 13;
    block->view[10] = block->length == 11 ? 1 : 2;  // did this side create it?
    block->view[9] = 0x5A;
    if (WaitForSingleObject(done, 10000) != WAIT_OBJECT_0) return 14;
    int result = block->view[8] == 0xA5 ? 0 : 15;
    slidebridge::release_shared_block(*block);
    return result;
}
