/*
 * Finds out what surrounds the DLLs (key bindings, log filter, file versions, the Windows or Wine
 * version) and puts it into text for the screen and the report. read_key_bindings,
 * choose_log_filter and list_files yield facts in the snapshot's types, and write_report takes a
 * finished snapshot, adds the machine's details and has render_report turn both into the file's
 * text. Windows is asked in wide characters and results are kept as UTF-8, with utf8 as the
 * crossing point. Relative names, segatools.ini among them, depend on the process's current folder
 * at the moment of the call. choose_log_filter may change the process environment, so it has to
 * run before the DLLs are attached and read it.
 */
#include "environment.h"

#include <windows.h>

#include <cstdio>

#include "backends/variants.h"
#include "lib/coin.h"
#include "platform/win32/entry_point.h"
#include "render.h"

namespace check {
namespace {

// The key's name on this keyboard, empty when the code maps to no key.
// Codes 1 to 6 are the mouse buttons and Ctrl+Break, which the DLL's key
// query sees as well as any key.
std::string key_name(std::uint32_t virtual_key) {
    // Indexed by the code minus one: code 1 is the left button, code 3 Ctrl+Break, code 6 mouse
    // button 5.
    static const char* const below_keys[] = {"left mouse button", "right mouse button", "Ctrl+Break",
                                             "middle mouse button", "mouse button 4", "mouse button 5"};
    if (virtual_key >= 1 && virtual_key <= 6) return below_keys[virtual_key - 1];
    // Virtual-key codes fit in one byte, so zero and anything above 0xFF have no name to look up.
    if (virtual_key == 0 || virtual_key > 0xFF) return {};
    UINT scan = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC_EX);
    if (scan == 0) return {};
    // GetKeyNameTextW takes the layout of a key message's lParam: the scan code in bits 16 to 23
    // and the extended flag in bit 24. Right Ctrl, scan code 0xE01D, becomes 0x1D0000 and then
    // 0x11D0000; without the flag it would be named as the left one.
    LONG parameter = static_cast<LONG>((scan & 0xFF) << 16);
    if ((scan & 0xFF00) == 0xE000) parameter |= 1 << 24;  // an extended key
    wchar_t name[64];
    int length = GetKeyNameTextW(parameter, name, 64);
    return length > 0 ? utf8(std::wstring(name, static_cast<std::size_t>(length))) : std::string();
}

// A key's value in [io3] as written, empty when it is not there.
std::string io3_text(const wchar_t* key) {
    wchar_t value[256];
    // The leading ".\" matters: for a bare file name Windows looks in its own folder instead of
    // the current one. The empty default makes an absent key and an empty value look the same
    // here. The returned length leaves out the terminator.
    DWORD length = GetPrivateProfileStringW(L"io3", key, L"", value, 256, L".\\segatools.ini");
    return utf8(std::wstring(value, length));
}

bool has_io3_section() {
    // Section names, each ended by a NUL, the list by another.
    std::wstring names(4096, L'\0');
    DWORD length = GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), L".\\segatools.ini");
    // Steps from name to name by its length plus its NUL: in "led", "io3" the second name starts
    // at index 4. Building the string from a pointer stops at that NUL.
    for (std::size_t at = 0; at < length;) {
        std::wstring name(names.c_str() + at);
        // Compared without regard to case, as the profile functions do when they look up a
        // section, so [IO3] counts too.
        if (CompareStringOrdinal(name.c_str(), -1, L"io3", -1, TRUE) == CSTR_EQUAL) return true;
        at += name.size() + 1;
    }
    return false;
}

// Local time without a zone, largest unit first and zero-padded to a fixed width, so the text
// sorts in time order.
std::string local_time() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

}  // namespace

// Converts in two passes, the first only to learn the byte count: a single "é" needs two bytes.
// The length is passed explicitly, so no terminator is counted or written into the string. Empty
// text returns early because the API treats a zero length as an error.
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length, nullptr,
                        nullptr);
    return converted;
}

// The mirror of utf8, with the same two passes and the same early return; here the count is in
// wide characters, so the two bytes of "é" give one.
std::wstring from_utf8(const std::string& text) {
    if (text.empty()) return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// True only for something that is there and is not a folder. A path whose attributes cannot be
// read counts as absent.
bool file_exists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring full_folder(const std::wstring& folder) {
    // GetFullPathNameW gives the length it needs, terminator included, when
    // the buffer is too small: the path may be longer than MAX_PATH.
    DWORD needed = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    // `needed` counts the terminator and a successful second call does not: "C:\game" needs 8 and
    // then returns 7. A length of `needed` or more therefore means the path grew between the
    // calls, for instance through a change of current folder, and the folder is then used as it
    // was given.
    std::wstring full(needed, L'\0');
    DWORD length = needed == 0 ? 0 : GetFullPathNameW(folder.c_str(), needed, full.data(), nullptr);
    std::wstring result = length == 0 || length >= needed ? folder : full.substr(0, length);
    if (!result.empty() && result.back() != L'\\' && result.back() != L'/') result += L'\\';
    return result;
}

std::wstring full_path(const std::wstring& path) {
    // Goes through full_folder for its handling of long paths. A path that already ends in a slash
    // gets no second one, so "C:\out\" comes back as "C:\out".
    std::wstring full = full_folder(path);
    full.pop_back();  // full_folder adds a backslash
    return full;
}

// Three characters is the length of "C:\", where the loop stops: without its backslash, "C:" would
// mean the current folder on that drive. Several slashes at the end all go.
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

    // Matches the layout of an entry in the resource's translation table, so the pointer
    // VerQueryValueW gives can be read directly. That pointer, like the others below, points into
    // `data` and is valid only as long as it lives.
    struct translation {
        WORD language, code_page;
    };
    translation* translations = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                       &length) &&
        length >= sizeof(translation)) {
        wchar_t key[64];
        // The string block is named after language and code page, four hexadecimal digits each:
        // 0x0409 and 0x04B0 give "040904b0". Only the first translation listed is tried.
        wsprintfW(key, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations[0].language,
                  translations[0].code_page);
        wchar_t* text = nullptr;
        // For a string the length is in characters and includes the terminator, so 1 would be an
        // empty version, which falls through to the numbers below. wcsnlen cuts the text at its
        // first NUL.
        if (VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&text), &length) && length > 1)
            return utf8(std::wstring(text, wcsnlen(text, length)));
    }
    // The fixed block holds four 16-bit numbers packed in two 32-bit ones: 0x00010002 and
    // 0x00030004 read as 1.2.3.4. Here the length is in bytes, hence the comparison with the
    // structure's size.
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed)
        return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
               "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
               std::to_string(LOWORD(fixed->dwFileVersionLS));
    return "no version resource";
}

std::string windows_version() {
    // ntdll is loaded in every Windows process, so its handle can be had without loading anything.
    // RtlGetVersion is asked because the documented GetVersionEx answers according to the
    // program's manifest.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using rtl_get_version_fn = LONG(WINAPI*)(OSVERSIONINFOW*);
    using wine_get_version_fn = const char*(CDECL*)();
    rtl_get_version_fn rtl_get_version = nullptr;
    wine_get_version_fn wine_get_version = nullptr;
    std::string missing;  // either may be absent: wine_get_version is Wine's only
    slidebridge::platform::resolve_entry_point(ntdll, "RtlGetVersion", rtl_get_version, missing);
    slidebridge::platform::resolve_entry_point(ntdll, "wine_get_version", wine_get_version, missing);
    char number[64] = "";
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // Zero is success. Otherwise `number` stays empty and the text is plain "Windows" without a
    // version.
    if (rtl_get_version && rtl_get_version(&info) == 0)
        std::snprintf(number, sizeof number, " %lu.%lu build %lu", info.dwMajorVersion, info.dwMinorVersion,
                      info.dwBuildNumber);
    std::string text = std::string("Windows") + number;
    BOOL wow64 = FALSE;
    // WOW64 is what runs a 32-bit process on a 64-bit Windows, so a true answer tells about the
    // system and not about this program.
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) text += ", 64-bit";
    if (wine_get_version) text += std::string(" (Wine ") + wine_get_version() + ")";
    return text;
}

// The mere presence of the export is the answer; the function is never called here.
bool under_wine() {
    using wine_get_version_fn = const char*(CDECL*)();
    wine_get_version_fn wine_get_version = nullptr;
    std::string missing;  // Windows' own ntdll has none
    slidebridge::platform::resolve_entry_point(GetModuleHandleW(L"ntdll.dll"), "wine_get_version", wine_get_version,
                                               missing);
    return wine_get_version != nullptr;
}

key_bindings read_key_bindings() {
    // The library's own reading: the same file, section, keys and defaults
    // as the JVS DLL.
    const slidebridge::key_bindings& read = slidebridge::get_key_bindings();
    // The codes come from the library, so they hold even without an ini file. The texts below are
    // read separately, to show what the player wrote beside what it was taken for, and stay empty
    // when the file or the section is absent.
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
    // Named from the codes in force, so a default key gets its name as well.
    keys.test_name = key_name(keys.test);
    keys.service_name = key_name(keys.service);
    keys.coin_name = key_name(keys.coin);
    return keys;
}

void choose_log_filter(snapshot& facts) {
    // Cleared first, so that the error tested below belongs to this lookup and is not left over
    // from an earlier call.
    SetLastError(ERROR_SUCCESS);
    DWORD needed = GetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", nullptr, 0);
    if (needed == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        // Only an unset variable is filled in. One that is set but empty is the player's own
        // choice and takes the path below.
        SetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", L"info");
        facts.log_filter = "info";
        return;
    }
    std::wstring value(needed, L'\0');
    DWORD length = needed == 0 ? 0 : GetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", value.data(), needed);
    // Drops the terminator that `needed` counted: "debug" needs 6 and returns 5. A failed read, or
    // a value that grew in between, leaves an empty filter.
    value.resize(length < needed ? length : 0);
    facts.log_filter = utf8(value);
    facts.log_filter_set = true;
    facts.error_records_hidden = !shows_error_records(facts.log_filter);
}

std::vector<file_facts> list_files(const std::wstring& x86_folder, const std::wstring& x64_folder,
                                   const std::wstring& helper_path, int variant) {
    using slidebridge::dll_file_name;
    using slidebridge::word_size;
    // Names are appended directly, so both folders must end in a backslash. A file that is not
    // there still gets its entry, marked "missing", so the list has four entries in this order
    // whatever was found.
    const std::wstring paths[] = {x86_folder + dll_file_name(variant, word_size::x86),
                                  x64_folder + dll_file_name(variant, word_size::x64), helper_path,
                                  x86_folder + L"libusb-1.0.dll"};
    std::vector<file_facts> files;
    for (const std::wstring& path : paths)
        files.push_back({utf8(path), file_exists(path) ? file_version(path) : "missing"});
    return files;
}

std::string file_versions_text(const std::wstring& x86_folder, const std::wstring& x64_folder,
                               const std::wstring& helper_path, const std::string& libusb_version) {
    std::string text;
    // Every variant's x86 DLL, then every x64 DLL, then the helper.
    std::vector<std::wstring> paths;
    for (slidebridge::word_size size : {slidebridge::word_size::x86, slidebridge::word_size::x64})
        for (const slidebridge::variant& v : slidebridge::variants)
            paths.push_back((size == slidebridge::word_size::x86 ? x86_folder : x64_folder) +
                            slidebridge::dll_file_name(v.number, size));
    paths.push_back(helper_path);
    for (const std::wstring& path : paths)
        text += utf8(path) + "  " + (file_exists(path) ? file_version(path) : "missing") + "\n";
    // Kept out of the loop because its line carries two versions: the one in the file's resource
    // and the one the library itself reported.
    std::wstring libusb = x86_folder + L"libusb-1.0.dll";
    text += utf8(libusb) + "  " + (file_exists(libusb) ? file_version(libusb) : "missing") +
            ", libusb_get_version " + (libusb_version.empty() ? "unavailable" : libusb_version) + "\n";
    return text;
}

// The size query counts the terminator and the second call does not, so the text is cut to the
// returned length. The result is empty when the folder cannot be read.
std::wstring current_folder() {
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(needed, L'\0');
    DWORD length = needed == 0 ? 0 : GetCurrentDirectoryW(needed, folder.data());
    folder.resize(length < needed ? length : 0);
    return folder;
}

namespace {

// The folder part of a full path, without its trailing backslash.
std::wstring folder_of(const std::wstring& path) {
    // The slash is passed on with the folder, so that "C:\report.txt" gives "C:\" and not "C:".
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
    // INVALID_FILE_ATTRIBUTES has every bit set and would pass for a folder or a read-only file,
    // so it is ruled out before a flag is tested, here and below.
    if (folder_attributes == INVALID_FILE_ATTRIBUTES || !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY))
        return start + "the folder " + utf8(folder) +
               " does not exist. Create it, or name a file in a folder that exists with --report.";
    // Has to come before the tests for a denied access, because opening a folder for writing fails
    // with that same code and would be blamed on the folder's permissions.
    if (file_attributes != INVALID_FILE_ATTRIBUTES && (file_attributes & FILE_ATTRIBUTE_DIRECTORY))
        return start + "that is a folder. Name a file with --report, for example " + utf8(full) +
               "\\slidebridge-check-report.txt.";
    // The narrower cause of ERROR_ACCESS_DENIED goes first; the next test takes what remains of
    // that code.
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

report_result write_report(const std::wstring& path, const snapshot& view, const std::wstring& tool_folder,
                           const std::wstring& work_folder) {
    std::wstring full = full_path(path);
    report_context context{windows_version(), utf8(tool_folder), utf8(GetCommandLineW()), local_time(),
                           utf8(work_folder)};
    std::string text = render_report(view, context);
    // CREATE_ALWAYS replaces an earlier report of the same name, and a share mode of 0 keeps other
    // programs from opening the file while it is written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {false, report_failure(full, GetLastError())};
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    // Taken before CloseHandle, which may change the thread's last error.
    DWORD error = GetLastError();
    CloseHandle(file);
    // A write that stopped short without leaving an error code is reported as a full disk.
    if (!ok) return {false, report_failure(full, error == ERROR_SUCCESS ? ERROR_DISK_FULL : error)};
    return {true, "report written to " + utf8(full)};
}

}  // namespace check
