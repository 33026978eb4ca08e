// Text from outside the tool as Windows gives it: a DLL's line and a
// Windows error text in the ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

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

}  // namespace
