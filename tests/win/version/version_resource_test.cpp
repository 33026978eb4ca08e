// The version resource of the three binaries this tree builds, read from
// the dist folder with GetFileVersionInfoW as Windows' Properties dialog
// reads it: the numeric and text versions are the build's, the description
// and file names are each file's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

#include "backends/variants.h"
#include "slidebridge_version.h"
#include "test_support.h"

namespace {

// Compares the version resources of built binaries with the values the build defines. A list of
// cases, one DLL per variant and one tool, is built for the word size this test is compiled for,
// and it feeds a parameterized test. For each case the resource block is loaded into a byte
// vector, and the fixed header, translation table and strings are then looked up inside it. Those
// lookups give pointers into the vector, so it has to stay alive and unchanged while they are
// used.
struct binary_case {
    std::wstring file_name;
    std::wstring internal_name;
    std::wstring description;
    DWORD file_type;
};

// This word size's DLL of every variant, then the tool.
std::vector<binary_case> binary_cases_of_this_build() {
#if defined(_WIN64)
    const auto size = slidebridge::word_size::x64;
    const std::wstring dll_description = L"slidebridge JVS side, protocol v%d, 64-bit";
    binary_case tool{L"slidebridge-check-jvs.exe", L"slidebridge-check-jvs",
                     L"slidebridge controller check, 64-bit helper", VFT_APP};
#else
    const auto size = slidebridge::word_size::x86;
    const std::wstring dll_description = L"slidebridge device side, protocol v%d, 32-bit";
    binary_case tool{L"slidebridge-check.exe", L"slidebridge-check", L"slidebridge controller check, 32-bit", VFT_APP};
#endif
    std::vector<binary_case> cases;
    for (const slidebridge::variant& v : slidebridge::variants) {
        const std::wstring file = slidebridge::dll_file_name(v.number, size);
        std::wstring description = dll_description;
        // The %d is a plain marker replaced here, not a printf format; for variant 2 the text
        // becomes "protocol v2". The template must contain it, because replace throws when find
        // returns npos.
        description.replace(description.find(L"%d"), 2, std::to_wstring(v.number));
        // The internal name is the file name without its last four characters, the dot and the
        // three-letter extension.
        cases.push_back({file, file.substr(0, file.size() - 4), description, VFT_DLL});
    }
    cases.push_back(tool);
    return cases;
}
const std::vector<binary_case> binary_cases = binary_cases_of_this_build();

using test_support::widen_ascii;

// The names here are all ASCII.
std::string narrow(const wchar_t* text) { return std::string(text, text + std::wcslen(text)); }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// binary_case. Failures then show the file name instead of raw bytes.
void PrintTo(const binary_case& c, std::ostream* out) { *out << narrow(c.file_name.c_str()); }

std::wstring dist_path(const wchar_t* file_name) {
    return test_support::windows_path(SLIDEBRIDGE_TEST_DIST_DIR) + L"\\" + file_name;
}

std::vector<std::uint8_t> version_info(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // Both failures, no resource and an unreadable one, end as an empty vector, which the caller
    // must check before querying.
    if (size == 0) return {};
    std::vector<std::uint8_t> info(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data())) return {};
    return info;
}

// A value of the U.S. English, Unicode string table, or nullptr when the file has none of that name.
const wchar_t* string_value(std::vector<std::uint8_t>& info, const wchar_t* name) {
    // The key joins language and code page in hex: 0409 is U.S. English and 04B0 is 1200, Unicode,
    // the same pair the test expects in the translation table.
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || value == nullptr) return nullptr;
    // The text lies inside info and is not copied, so the pointer lasts only as long as that
    // buffer.
    return static_cast<const wchar_t*>(value);
}

class VersionResource : public testing::TestWithParam<binary_case> {};

TEST_P(VersionResource, CarriesTheBuildsVersion) {
    const binary_case& binary = GetParam();
    std::vector<std::uint8_t> info = version_info(dist_path(binary.file_name.c_str()));
    ASSERT_FALSE(info.empty()) << "no version resource, error " << GetLastError();

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_length));
    // The size is checked before any field is read through the pointer.
    ASSERT_EQ(fixed_length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // 0.1.0 is 0.1.0.0, and so is 0.1.0-dev: the fourth number is always 0.
    const DWORD high = MAKELONG(SLIDEBRIDGE_VERSION_MINOR, SLIDEBRIDGE_VERSION_MAJOR);
    // MAKELONG takes the low word first, so the patch number lands in the high word. Version 1.2.3
    // would give 0x00010002 for the high half and 0x00030000 for this one.
    const DWORD low = MAKELONG(0, SLIDEBRIDGE_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, binary.file_type);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    // Only flag bits that the mask marks as valid count; none of them, such as debug or
    // prerelease, may be set.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);

    // The one string table that Properties shows: U.S. English, Unicode.
    struct {
        WORD language;
        WORD code_page;
    }* translation = nullptr;
    UINT translation_length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &translation_length));
    // One language and code page pair is two WORDs, 4 bytes; a second translation would make this
    // 8.
    ASSERT_EQ(translation_length, 4u);
    EXPECT_EQ(translation->language, 0x0409);
    EXPECT_EQ(translation->code_page, 1200);

    // The text is the project version with the commit added (cmake/version.cmake).
    const std::wstring version = widen_ascii(SLIDEBRIDGE_VERSION_TEXT);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // base version 0.1.0 needs a text that begins with "0.1.0+".
    EXPECT_EQ(version.rfind(widen_ascii(SLIDEBRIDGE_TEST_BASE_VERSION) + L"+", 0), 0u);
    const struct {
        const wchar_t* name;
        const wchar_t* expected;
    } strings[] = {
        {L"FileDescription", binary.description.c_str()},
        {L"FileVersion", version.c_str()},
        {L"ProductVersion", version.c_str()},
        {L"ProductName", L"slidebridge"},
        {L"OriginalFilename", binary.file_name.c_str()},
        {L"InternalName", binary.internal_name.c_str()},
        {L"LegalCopyright", L"Copyright (C) the slidebridge developers, MIT License"},
    };
    for (const auto& s : strings) {
        const wchar_t* value = string_value(info, s.name);
        // This must stop the test on a missing string, since building a wstring from a null
        // pointer below is undefined.
        ASSERT_NE(value, nullptr) << narrow(s.name) << " is missing";
        EXPECT_EQ(std::wstring(value), std::wstring(s.expected)) << narrow(s.name);
    }
    // Here null is the wanted answer: the resource must carry no company name.
    EXPECT_EQ(string_value(info, L"CompanyName"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ThisTree, VersionResource, testing::ValuesIn(binary_cases),
                         [](const testing::TestParamInfo<binary_case>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so slidebridge-check.exe becomes slidebridge_check_exe. File
                             // names that differ only in punctuation would collide, and names must
                             // be unique.
                             for (wchar_t c : info.param.file_name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(c) : '_';
                             return name;
                         });

}  // namespace
