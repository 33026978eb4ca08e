// The versions the tool names: its own, files' version resources and Windows'.
#include "versions.h"

#include <windows.h>

#include <cstdio>

#include "backends/variants.h"
#include "paths.h"
#include "platform/win32/entry_point.h"

#if __has_include("slidebridge_version.h")
#include "slidebridge_version.h"
#endif
#ifndef SLIDEBRIDGE_VERSION
#error "SLIDEBRIDGE_VERSION must name the tool's version"
#endif

namespace check {

// The macro comes from slidebridge_version.h when that header is on the include path; otherwise it
// must already be defined, or the #error above stops the build.
std::string tool_version() { return SLIDEBRIDGE_VERSION; }

namespace {

// A file's version resource, empty when it has none.
std::vector<unsigned char> version_resource(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<unsigned char> data(size);
    // The size is tested first, so nothing is read into an empty buffer. A failed read returns an
    // empty vector rather than a zero-filled one, which lets callers take empty() to mean no
    // resource.
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
    return data;
}

// A text of the resource's first string table ("ProductVersion"), empty
// when there is none.
std::string version_text(std::vector<unsigned char>& data, const wchar_t* name) {
    // One entry of the Translation array as the resource stores it: two 16-bit words, language
    // first. The field order must stay.
    struct translation {
        WORD language, code_page;
    };
    translation* translations = nullptr;
    UINT length = 0;
    // The length is in bytes here, so a block too short for one whole pair counts as no string
    // table. Only the first pair is used.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &length) ||
        length < sizeof(translation))
        return {};
    wchar_t table[64];
    // The table's name is both words in hexadecimal, four digits each: language 0x0409 and code
    // page 0x04B0 give \StringFileInfo\040904b0\, to which the text's name is added.
    wsprintfW(table, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].code_page);
    std::wstring key = table + std::wstring(name);
    wchar_t* text = nullptr;
    // For a text the length counts characters with the closing null, so 1 is an empty text and is
    // treated like an absent one.
    if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &length) || length <= 1) return {};
    // The pointer leads into `data`, so the text is copied out. wcsnlen ends it at the first null
    // and never reads beyond the length given.
    return utf8(std::wstring(text, wcsnlen(text, length)));
}

// The version in a version resource: its product version text, else its
// file version numbers; a sentence when there is no resource.
std::string version_in(std::vector<unsigned char>& data) {
    if (data.empty()) return "no version resource";
    if (std::string text = version_text(data, L"ProductVersion"); !text.empty()) return text;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed)
        return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
               "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
               std::to_string(LOWORD(fixed->dwFileVersionLS));
    return "no version resource";
}

}  // namespace

std::string file_version(const std::wstring& path) {
    std::vector<unsigned char> data = version_resource(path);
    return version_in(data);
}

std::string original_file_name(const std::wstring& path) {
    std::vector<unsigned char> data = version_resource(path);
    return data.empty() ? std::string() : version_text(data, L"OriginalFilename");
}

int pe_word_bits(const std::wstring& path) {
    // All three sharing modes are granted, so the header can be read while another program has the
    // file open, even for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    // The DOS header's "MZ" and, at its offset 0x3C, where "PE\0\0" and
    // the machine field follow.
    unsigned char header[0x40];
    DWORD got = 0;
    int bits = 0;
    if (ReadFile(file, header, sizeof header, &got, nullptr) && got == sizeof header && header[0] == 'M' &&
        header[1] == 'Z') {
        // The offset is stored low byte first: 80 00 00 00 in hexadecimal gives 128. With the top
        // bit set it comes out negative, and the test below turns it away.
        LONG offset = static_cast<LONG>(header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | header[0x3F] << 24);
        unsigned char pe[6];
        if (offset > 0 && SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
            ReadFile(file, pe, sizeof pe, &got, nullptr) && got == sizeof pe && pe[0] == 'P' && pe[1] == 'E' &&
            pe[2] == 0 && pe[3] == 0) {
            // Also low byte first: 64 86 gives 0x8664, the AMD64 machine, so 64 bits. Other
            // machines, ARM64 among them, give 0.
            unsigned machine = pe[4] | pe[5] << 8;
            bits = machine == IMAGE_FILE_MACHINE_I386 ? 32 : machine == IMAGE_FILE_MACHINE_AMD64 ? 64 : 0;
        }
    }
    // A short read or a wrong signature also ends up here, with `bits` still 0.
    CloseHandle(file);
    return bits;
}

namespace {

using wine_get_version_fn = const char*(CDECL*)();

// Wine's ntdll export that names its version; null on Windows, whose ntdll
// has none.
wine_get_version_fn wine_get_version_entry() {
    wine_get_version_fn wine_get_version = nullptr;
    std::string missing;
    slidebridge::platform::resolve_entry_point(GetModuleHandleW(L"ntdll.dll"), "wine_get_version", wine_get_version,
                                               missing);
    return wine_get_version;
}

}  // namespace

std::string windows_version() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using rtl_get_version_fn = LONG(WINAPI*)(OSVERSIONINFOW*);
    rtl_get_version_fn rtl_get_version = nullptr;
    std::string missing;
    // RtlGetVersion is asked because GetVersionEx answers according to the program's manifest and
    // may name an older Windows.
    slidebridge::platform::resolve_entry_point(ntdll, "RtlGetVersion", rtl_get_version, missing);
    wine_get_version_fn wine_get_version = wine_get_version_entry();
    char number[64] = "";
    OSVERSIONINFOW info{};
    // The call needs the structure's size filled in beforehand.
    info.dwOSVersionInfoSize = sizeof info;
    // The number brings its own leading space, so when the export is absent or the call fails the
    // text is plain "Windows".
    if (rtl_get_version && rtl_get_version(&info) == 0)
        std::snprintf(number, sizeof number, " %lu.%lu build %lu", info.dwMajorVersion, info.dwMinorVersion,
                      info.dwBuildNumber);
    std::string text = std::string("Windows") + number;
    BOOL wow64 = FALSE;
    // True for a 32-bit process on 64-bit Windows, so this tells the system's word size from a
    // 32-bit tool.
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) text += ", 64-bit";
    if (wine_get_version) text += std::string(" (Wine ") + wine_get_version() + ")";
    return text;
}

bool under_wine() {
    // Asked before every message and screen: looked up once.
    static const bool wine = wine_get_version_entry() != nullptr;
    return wine;
}

std::vector<file_facts> list_files(const std::wstring& x86_folder, const std::wstring& x64_folder,
                                   const std::wstring& helper_path, int variant) {
    using slidebridge::dll_file_name;
    using slidebridge::word_size;
    // Folder and file name are joined as they are, so both folders must end in a backslash. The
    // rows come out in this order.
    const std::wstring paths[] = {x86_folder + dll_file_name(variant, word_size::x86),
                                  x64_folder + dll_file_name(variant, word_size::x64), helper_path,
                                  x86_folder + L"libusb-1.0.dll"};
    std::vector<file_facts> files;
    for (const std::wstring& path : paths) {
        if (!file_exists(path)) {
            // A missing file keeps its row, so the list has four entries whatever was found.
            files.push_back({utf8(path), "missing", ""});
            continue;
        }
        // The version and the original name from one read of the resource.
        std::vector<unsigned char> data = version_resource(path);
        // version_text needs a resource to search, hence the test for empty data; version_in makes
        // that test itself.
        files.push_back({utf8(path), version_in(data), data.empty() ? "" : version_text(data, L"OriginalFilename")});
    }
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
    // libusb has its own line because two sources are shown: the file's resource and what the
    // library itself answered. With neither, the line ends "missing, libusb_get_version
    // unavailable".
    std::wstring libusb = x86_folder + L"libusb-1.0.dll";
    text += utf8(libusb) + "  " + (file_exists(libusb) ? file_version(libusb) : "missing") +
            ", libusb_get_version " + (libusb_version.empty() ? "unavailable" : libusb_version) + "\n";
    return text;
}

}  // namespace check
