// slidebridge-check's command line.
#pragma once

#include <string>
#include <vector>

namespace check {

extern const std::string usage_text;

// Where the report goes without --report: the folder the tool was started in.
inline constexpr const wchar_t* default_report_name = L"slidebridge-check-report.txt";

struct options {
    int variant = 0;  // 0: the one the controller speaks
    std::wstring dir;
    std::wstring x86_dir;
    std::wstring x64_dir;
    std::wstring game;     // --game DIR or a folder alone: the game's folder, checked as the game uses it
    std::wstring install;  // --install DIR: copy the detected variant's files there, then check it
    std::wstring uninstall;  // --uninstall DIR: take slidebridge's files out of it, and nothing else
    int snapshots = 0;  // 0: live view in a console, 3 plain snapshots otherwise
    double seconds = 2;
    bool led_test = false;
    bool ascii = false;
    double demo_coin_s = 0;  // 0: off
    std::wstring report;     // --report FILE
    bool version = false;
};

// Reads the words of the command line, the program's first. Returns an
// error text, or an empty one.
std::string parse_options(const std::vector<std::wstring>& words, options& parsed, bool& help);

}  // namespace check
