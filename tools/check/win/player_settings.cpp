// What the player set for the DLLs: the keys in segatools.ini and SLIDEBRIDGE_LOG.
#include "player_settings.h"

#include <windows.h>

#include <cstring>

#include "ini_rules.h"
#include "lib/coin.h"
#include "paths.h"
#include "platform/win32/system_error.h"
#include "tool_variants.h"
#include "versions.h"
#include "words.h"

namespace check {
namespace {

// The key's name on this keyboard, empty when the code maps to no key.
// Codes 1 to 6 are the mouse buttons and Ctrl+Break, which the DLL's key
// query sees as well as any key.
std::string key_name(std::uint32_t virtual_key) {
    static const char* const below_keys[] = {"left mouse button", "right mouse button", "Ctrl+Break",
                                             "middle mouse button", "mouse button 4", "mouse button 5"};
    if (virtual_key >= 1 && virtual_key <= 6) return below_keys[virtual_key - 1];
    if (virtual_key == 0 || virtual_key > 0xFF) return {};
    UINT scan = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC_EX);
    if (scan == 0) return {};
    LONG parameter = static_cast<LONG>((scan & 0xFF) << 16);
    if ((scan & 0xFF00) == 0xE000) parameter |= 1 << 24;  // an extended key
    wchar_t name[64];
    int length = GetKeyNameTextW(parameter, name, 64);
    return length > 0 ? utf8(std::wstring(name, static_cast<std::size_t>(length))) : std::string();
}

// A key's value in [io3] as written, empty when it is not there.
std::string io3_text(const wchar_t* key) {
    wchar_t value[256];
    DWORD length = GetPrivateProfileStringW(L"io3", key, L"", value, 256, L".\\segatools.ini");
    return escape_controls(utf8(std::wstring(value, length)));
}

bool has_io3_section() {
    // Section names, each ended by a NUL, the list by another. A list cut
    // to the buffer comes back two characters short of it: then a larger one.
    std::wstring names(4096, L'\0');
    DWORD length = 0;
    for (;;) {
        length = GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), L".\\segatools.ini");
        if (length + 2 < names.size() || names.size() >= (1u << 24)) break;
        names.assign(names.size() * 4, L'\0');
    }
    for (std::size_t at = 0; at < length;) {
        std::wstring name(names.c_str() + at);
        if (CompareStringOrdinal(name.c_str(), -1, L"io3", -1, TRUE) == CSTR_EQUAL) return true;
        at += name.size() + 1;
    }
    return false;
}

// The file's text as UTF-8, read as the profile functions read it: UTF-16
// after its byte order mark, UTF-8 after its own, else the ANSI code page.
// Empty with `error` set when it cannot be read.
std::string ini_text(const std::wstring& path, std::string& error) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    std::string bytes;
    LARGE_INTEGER size{};
    DWORD got = 0;
    bool ok = file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size);
    // No host's settings fill 16 MB: such a file is not one to read whole.
    if (ok && size.QuadPart >= (16 << 20)) {
        CloseHandle(file);
        error = "it is larger than 16 MB";
        return {};
    }
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        ok = bytes.empty() ||
             (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
    }
    if (!ok) error = utf8_from_ansi(slidebridge::platform::system_error_text(GetLastError()));
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok) return {};
    if (bytes.starts_with("\xFF\xFE")) {
        std::wstring wide((bytes.size() - 2) / 2, L'\0');
        std::memcpy(wide.data(), bytes.data() + 2, wide.size() * 2);
        return utf8(wide);
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
    int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
    return utf8(wide);
}

// What the file a DLL value names is: a slidebridge DLL by its version
// information, another DLL by its header.
void look_at_dll(ini_dll& dll) {
    std::wstring path = from_utf8(dll.path);
    if (!file_exists(path)) return;  // missing
    std::string built_as = original_file_name(path);
    for (char& c : built_as) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (slidebridge::word_size size : {slidebridge::word_size::x86, slidebridge::word_size::x64})
        if (int variant = variant_of_dll_name(built_as, size); variant != 0) {
            dll.kind = ini_dll::slidebridge;
            dll.variant = variant;
            dll.size = size;
            return;
        }
    int bits = pe_word_bits(path);
    dll.kind = bits == 0 ? ini_dll::not_a_dll : ini_dll::other_dll;
    dll.size = bits == 64 ? slidebridge::word_size::x64 : slidebridge::word_size::x86;
}

}  // namespace

void read_host_dll_settings(const std::wstring& game_folder, folder_facts& folder) {
    std::string error;
    std::string text = ini_text(game_folder + L"segatools.ini", error);
    if (!error.empty()) {
        folder.ini_error = error;
        return;
    }
    folder.ini_read = true;
    std::string game = utf8(game_folder);
    for (ini_value& value : read_ini_values(text)) {
        if (!names_dll(value.value)) continue;
        ini_dll dll;
        dll.path = resolve_dll_path(game, value.value);
        dll.setting = std::move(value);
        look_at_dll(dll);
        folder.ini_dlls.push_back(std::move(dll));
    }
}

key_bindings read_key_bindings() {
    // The library's own reading: the same file, section, keys and defaults
    // as the JVS DLL.
    const slidebridge::key_bindings& read = slidebridge::get_key_bindings();
    key_bindings keys;
    keys.test = static_cast<std::uint32_t>(read.test);
    keys.service = static_cast<std::uint32_t>(read.service);
    keys.coin = static_cast<std::uint32_t>(read.coin);
    std::wstring ini = full_path(L".\\segatools.ini");
    keys.ini_path = utf8(ini);
    keys.ini_found = file_exists(ini);
    keys.io3_found = keys.ini_found && has_io3_section();
    if (keys.io3_found) {
        keys.test_text = io3_text(L"test");
        keys.service_text = io3_text(L"service");
        keys.coin_text = io3_text(L"coin");
    }
    keys.test_name = key_name(keys.test);
    keys.service_name = key_name(keys.service);
    keys.coin_name = key_name(keys.coin);
    return keys;
}

void choose_log_filter(snapshot& facts) {
    SetLastError(ERROR_SUCCESS);
    DWORD needed = GetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", nullptr, 0);
    if (needed == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        SetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", L"info");
        facts.log_filter = "info";
        return;
    }
    std::wstring value(needed, L'\0');
    DWORD length = needed == 0 ? 0 : GetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", value.data(), needed);
    value.resize(length < needed ? length : 0);
    std::string filter = utf8(value);
    facts.error_records_hidden = !shows_error_records(filter);
    facts.log_filter = escape_controls(filter);  // for the screens and the report
    facts.log_filter_set = true;
}

}  // namespace check
