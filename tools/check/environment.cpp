#include "environment.h"

#include <windows.h>

#include <cstdio>

#include "lib/coin.h"
#include "render.h"

namespace check {
namespace {

// The key's name on this keyboard, empty when the code maps to no key.
std::string key_name(std::uint32_t virtual_key) {
    if (virtual_key == 0 || virtual_key > 0xFF) return {};
    UINT scan = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC_EX);
    if (scan == 0) return {};
    LONG parameter = static_cast<LONG>((scan & 0xFF) << 16);
    if ((scan & 0xFF00) == 0xE000) parameter |= 1 << 24;  // an extended key
    wchar_t name[64];
    int length = GetKeyNameTextW(parameter, name, 64);
    return length > 0 ? utf8(std::wstring(name, static_cast<std::size_t>(length))) : std::string();
}

std::string local_time() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

}  // namespace

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length, nullptr,
                        nullptr);
    return converted;
}

bool file_exists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring full_folder(const std::wstring& folder) {
    // GetFullPathNameW gives the length it needs, terminator included, when
    // the buffer is too small: the path may be longer than MAX_PATH.
    DWORD needed = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    DWORD length = needed == 0 ? 0 : GetFullPathNameW(folder.c_str(), needed, full.data(), nullptr);
    std::wstring result = length == 0 || length >= needed ? folder : full.substr(0, length);
    if (!result.empty() && result.back() != L'\\' && result.back() != L'/') result += L'\\';
    return result;
}

std::wstring without_trailing_slash(std::wstring folder) {
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

std::string file_version(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return "no version resource";
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return "no version resource";

    struct translation {
        WORD language, code_page;
    };
    translation* translations = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                       &length) &&
        length >= sizeof(translation)) {
        wchar_t key[64];
        wsprintfW(key, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations[0].language,
                  translations[0].code_page);
        wchar_t* text = nullptr;
        if (VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&text), &length) && length > 1)
            return utf8(std::wstring(text, wcsnlen(text, length)));
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed)
        return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
               "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
               std::to_string(LOWORD(fixed->dwFileVersionLS));
    return "no version resource";
}

std::string windows_version() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using rtl_get_version_fn = LONG(WINAPI*)(OSVERSIONINFOW*);
    using wine_get_version_fn = const char*(CDECL*)();
    auto rtl_get_version =
        reinterpret_cast<rtl_get_version_fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    auto wine_get_version =
        reinterpret_cast<wine_get_version_fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    char number[64] = "";
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (rtl_get_version && rtl_get_version(&info) == 0)
        std::snprintf(number, sizeof number, " %lu.%lu build %lu", info.dwMajorVersion, info.dwMinorVersion,
                      info.dwBuildNumber);
    std::string text = std::string("Windows") + number;
    BOOL wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) text += ", 64-bit";
    if (wine_get_version) text += std::string(" (Wine ") + wine_get_version() + ")";
    return text;
}

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

key_bindings read_key_bindings() {
    // The library's own reading: the same file, section, keys and defaults
    // as the JVS DLL.
    const slidebridge::key_bindings& read = slidebridge::get_key_bindings();
    key_bindings keys;
    keys.test = static_cast<std::uint32_t>(read.test);
    keys.service = static_cast<std::uint32_t>(read.service);
    keys.coin = static_cast<std::uint32_t>(read.coin);
    keys.from_file = file_exists(L".\\segatools.ini");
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
    facts.log_filter = utf8(value);
    facts.log_filter_set = true;
    facts.error_records_hidden = !shows_error_records(facts.log_filter);
}

std::vector<file_facts> list_files(const std::wstring& x86_folder, const std::wstring& x64_folder,
                                   const std::wstring& helper_path, int variant) {
    std::wstring v = std::to_wstring(variant);
    const std::wstring paths[] = {
        x86_folder + L"slidebridge-v" + v + L"-x86.dll", x64_folder + L"slidebridge-v" + v + L"-x64.dll",
        helper_path, x86_folder + L"libusb-1.0.dll"};
    std::vector<file_facts> files;
    for (const std::wstring& path : paths)
        files.push_back({utf8(path), file_exists(path) ? file_version(path) : "missing"});
    return files;
}

std::string file_versions_text(const std::wstring& x86_folder, const std::wstring& x64_folder,
                               const std::wstring& helper_path, const std::string& libusb_version) {
    std::string text;
    const std::wstring paths[] = {x86_folder + L"slidebridge-v1-x86.dll", x86_folder + L"slidebridge-v2-x86.dll",
                                  x64_folder + L"slidebridge-v1-x64.dll", x64_folder + L"slidebridge-v2-x64.dll",
                                  helper_path};
    for (const std::wstring& path : paths)
        text += utf8(path) + "  " + (file_exists(path) ? file_version(path) : "missing") + "\n";
    std::wstring libusb = x86_folder + L"libusb-1.0.dll";
    text += utf8(libusb) + "  " + (file_exists(libusb) ? file_version(libusb) : "missing") +
            ", libusb_get_version " + (libusb_version.empty() ? "unavailable" : libusb_version) + "\n";
    return text;
}

namespace {

std::wstring current_folder() {
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(needed, L'\0');
    DWORD length = needed == 0 ? 0 : GetCurrentDirectoryW(needed, folder.data());
    folder.resize(length < needed ? length : 0);
    return folder;
}

// The folder part of a full path, without its trailing backslash.
std::wstring folder_of(const std::wstring& path) {
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : without_trailing_slash(path.substr(0, slash + 1));
}

// Why the report could not be created at `full`, in a sentence that names
// the folder to fix.
std::string report_failure(const std::wstring& full, DWORD error) {
    std::string start = "The report could not be written to " + utf8(full) + ": ";
    std::wstring folder = folder_of(full);
    DWORD folder_attributes = GetFileAttributesW(folder.c_str());
    DWORD file_attributes = GetFileAttributesW(full.c_str());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES || !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY))
        return start + "the folder " + utf8(folder) +
               " does not exist. Create it, or name a file in a folder that exists with --report.";
    if (file_attributes != INVALID_FILE_ATTRIBUTES && (file_attributes & FILE_ATTRIBUTE_DIRECTORY))
        return start + "that is a folder. Name a file with --report, for example " + utf8(full) +
               "\\slidebridge-check-report.txt.";
    if (error == ERROR_ACCESS_DENIED && file_attributes != INVALID_FILE_ATTRIBUTES &&
        (file_attributes & FILE_ATTRIBUTE_READONLY))
        return start + "the file is read-only. Name another file with --report.";
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
        return start + "the folder " + utf8(folder) +
               " is not writable. Name a file in a folder you can write to with --report, for example in your "
               "Documents folder.";
    if (error == ERROR_SHARING_VIOLATION)
        return start + "another program has the file open. Close it, or name another file with --report.";
    if (error == ERROR_DISK_FULL)
        return start + "the disk is full. Free some space, or name a file on another drive with --report.";
    return start + "Windows refused it (os error " + std::to_string(error) + "). Name another file with --report.";
}

}  // namespace

report_result write_report(const std::wstring& path, const snapshot& view, const std::wstring& tool_folder) {
    std::wstring full = full_folder(path);
    full.pop_back();  // full_folder adds a backslash
    std::wstring ini = full_folder(L".") + L"segatools.ini";
    report_context context{windows_version(), utf8(tool_folder), utf8(GetCommandLineW()), local_time(),
                           utf8(current_folder()),
                           utf8(ini) + (file_exists(ini) ? "" : "  (none there: the defaults are used)")};
    std::string text = render_report(view, context);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {false, report_failure(full, GetLastError())};
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) return {false, report_failure(full, error == ERROR_SUCCESS ? ERROR_DISK_FULL : error)};
    return {true, "report written to " + utf8(full)};
}

}  // namespace check
