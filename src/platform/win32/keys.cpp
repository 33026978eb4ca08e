// The host's configuration file and the keyboard.
#include <windows.h>

#include "platform/platform.h"

namespace slidebridge::platform {

std::uint32_t read_io3_key(const char* key, std::uint32_t default_value) {
    return GetPrivateProfileIntA("io3", key, static_cast<INT>(default_value), ".\\segatools.ini");
}

bool key_pressed(int virtual_key) { return GetAsyncKeyState(virtual_key) != 0; }

}  // namespace slidebridge::platform
