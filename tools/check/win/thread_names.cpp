// Thread names through SetThreadDescription, looked up at run time.
#include "thread_names.h"

#include <windows.h>

#include <string>

#include "platform/win32/entry_point.h"

namespace check {

void name_this_thread(const wchar_t* name) {
    using set_description_fn = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);
    static const set_description_fn set_description = [] {
        set_description_fn found = nullptr;
        std::string missing;
        slidebridge::platform::resolve_entry_point(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription", found,
                                                   missing);
        return found;
    }();
    if (set_description != nullptr) set_description(GetCurrentThread(), name);
}

}  // namespace check
