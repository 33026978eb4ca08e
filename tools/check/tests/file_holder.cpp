// file_holder FILE READY STOP: holds FILE open as another program would
// (read access, others may read it but neither write, rename nor delete
// it), creates the file READY once it holds it, and lets go once the file
// STOP exists (or after 10 minutes, so that a failed test leaves nothing
// behind). For check_verdict.sh, which needs a game folder whose DLL another
// program has open.
#include <windows.h>

int main(int count, char** words) {
    if (count != 4) return 2;
    HANDLE held = CreateFileA(words[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    HANDLE ready = CreateFileA(words[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(ready);
    for (int waited_ms = 0; waited_ms < 600000 && GetFileAttributesA(words[3]) == INVALID_FILE_ATTRIBUTES;
         waited_ms += 50)
        Sleep(50);
    CloseHandle(held);
    return 0;
}
