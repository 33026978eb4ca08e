// Text from outside the tool as Windows gives it: a DLL's line, a Windows
// error text in the ANSI code page, and segatools.ini as the profile
// functions read it.
#include <windows.h>

#include <gtest/gtest.h>

#include "ini_rules.h"
#include "paths.h"
#include "words.h"

namespace {
// A DLL's line and a Windows error text reach the screens as UTF-8: the
// library's own UTF-8 as it is, other bytes read in the ANSI code page.
TEST(Words, DllLinesAndErrorTextsBecomeUtf8) {
    const std::string utf8_line = "warning: invalid logging spec 'g\xc3\xa4me \xe6\xb8\xb8'";
    EXPECT_EQ(check::dll_line_text(utf8_line), utf8_line);
    EXPECT_EQ(check::dll_line_text("plain"), "plain");
    // "\xe4" alone is no UTF-8: in the ANSI code page it is a letter.
    const std::string ansi = "Das angegebene Modul wurde nicht gefunden: \xe4";
    std::string shown = check::dll_line_text(ansi);
    EXPECT_EQ(shown, check::utf8_from_ansi(ansi));
    EXPECT_EQ(check::utf8(check::from_utf8(shown)), shown);  // valid UTF-8
    if (GetACP() == 1252) {
        EXPECT_TRUE(shown.ends_with(": \xc3\xa4")) << shown;
    }
}

// The host reads segatools.ini with the profile functions: the model's
// rules give each value as they give it, and no value they give for a
// section's key is one the rules leave out. The names are made up.
TEST(HostIni, RulesGiveWhatTheProfileFunctionsGive) {
    const std::string ini =
        "top=x.dll\r\n[io]\r\n  left = a.dll \r\n; old=c.dll\r\n# other=e.dll\r\nright=\"my io.dll\"\r\n"
        "single='x.dll'\r\nodd=\"y.dll\r\nLEFT=second.dll\r\nnoequals.dll\r\n[IO]\r\nlater=d.dll\r\n"
        "[ other ]\r\nk = v.dll\r\nempty=\r\n";
    std::wstring path = check::full_path(L"host-ini-rules.ini");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, ini.data(), static_cast<DWORD>(ini.size()), &written, nullptr));
    CloseHandle(file);
    auto profile_value = [&](const std::string& section, const std::string& key) {
        wchar_t value[256];
        DWORD length = GetPrivateProfileStringW(check::from_utf8(section).c_str(), check::from_utf8(key).c_str(),
                                                L"(none)", value, 256, path.c_str());
        return check::utf8(std::wstring(value, length));
    };
    const std::vector<check::ini_value> values = check::read_ini_values(ini);
    ASSERT_EQ(values.size(), 6u);
    for (const check::ini_value& value : values)
        EXPECT_EQ(profile_value(value.section, value.key), value.value) << value.section << " " << value.key;
    // What the rules leave out the profile functions do not give for those
    // names either: a later section of a known name, a line without "=".
    // A comment line they give only under a name that starts with ";" or
    // "#", which no setting's name does.
    for (auto [section, key] : {std::pair{"io", "later"}, std::pair{"IO", "later"}, std::pair{"io", "old"},
                                std::pair{"io", "other"}, std::pair{"io", "noequals.dll"}})
        EXPECT_EQ(profile_value(section, key).find(".dll"), std::string::npos) << section << " " << key;
    DeleteFileW(path.c_str());
}

}  // namespace
