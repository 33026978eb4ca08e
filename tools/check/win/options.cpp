// slidebridge-check's command line: parsing the options, and the usage text.
#include "options.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "paths.h"
#include "tool_variants.h"

namespace check {

namespace {

// "  --variant 1|2     load ...", the values from the variant list.
std::string variant_usage_line() {
    std::string option = "  --variant " + variant_choices();
    option.resize(std::max<std::size_t>(option.size() + 1, 20), ' ');
    return option + "load this variant's DLLs (default: the variant the\n"
                    "                    controller speaks)\n";
}

}  // namespace

// Every line fits an 80-column console.
const std::string usage_text =
    "usage: slidebridge-check [options] [GAMEFOLDER]\n"
    "Checks the controller and the slidebridge DLLs the way the game uses them.\n"
    "A folder given alone, or dropped on slidebridge-check.exe, is checked as\n"
    "--game checks it. Quote a folder with spaces: \"C:\\Games\\my game\".\n"
    "\n" +
    variant_usage_line() +
    "  --dir DIR         folder of the DLLs (default: the folder of this program)\n"
    "  --x86-dir DIR     folder of slidebridge-vN-x86.dll (default: --dir)\n"
    "  --x64-dir DIR     folder of slidebridge-vN-x64.dll (default: --dir);\n"
    "                    slidebridge-check-jvs.exe is looked for beside this\n"
    "                    program first, then there\n"
    "  --game DIR        check the game's folder as the game uses it: its DLLs,\n"
    "                    its libusb-1.0.dll and its segatools.ini\n"
    "  --install DIR     copy the DLLs the controller needs and libusb-1.0.dll\n"
    "                    (from --dir) into the game's folder DIR, keeping replaced\n"
    "                    files as NAME.old, then check DIR as --game does\n"
    "  --uninstall DIR   go back: remove slidebridge's DLLs and their NAME.old\n"
    "                    copies from DIR, and put back the libusb-1.0.dll the\n"
    "                    first --install replaced\n"
    "  --once            print one plain snapshot and exit (0: all well, 1: a\n"
    "                    problem)\n"
    "  --snapshots N     print N plain snapshots and exit\n"
    "  --seconds S       how long each plain snapshot watches (default 2)\n"
    "  --led-test        plain mode: run the LED test during the first snapshot\n"
    "  --ascii           live view without block characters\n"
    "  --demo-coins[=S]  demo only: press the coin key every S seconds (default\n"
    "                    3). These are real key presses: they go to whatever\n"
    "                    window has the focus\n"
    "  --report FILE     write a report for a help request to FILE when it ends\n"
    "  --version         show the versions of this tool, the DLLs and libusb\n"
    "\n"
    "In a console it shows a live view until q (l runs the LED test, r writes the\n"
    "report); with its output going to a pipe or a file it prints 3 plain\n"
    "snapshots. Exit status: 0 when all is well, 1 when it found a problem, 2 for\n"
    "a wrong option.\n";

namespace {

bool parse_number(const std::wstring& text, double& value) {
    wchar_t* end = nullptr;
    value = std::wcstod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == L'\0' && std::isfinite(value);
}

}  // namespace

std::string parse_options(const std::vector<std::wstring>& words, options& parsed, bool& help) {
    std::size_t count = words.size();
    for (std::size_t index = 1; index < count; ++index) {
        const std::wstring& word = words[index];
        auto value = [&](std::wstring& into) {
            if (index + 1 >= count) return false;
            into = words[++index];
            return true;
        };
        std::wstring text;
        double number = 0;
        if (word == L"--help" || word == L"-h" || word == L"/?") {
            help = true;
        } else if (word == L"--variant") {
            if (!value(text) || listed_variant(text) == 0) return variant_option_error();
            parsed.variant = listed_variant(text);
        } else if (word == L"--dir") {
            if (!value(parsed.dir)) return "--dir takes a folder";
        } else if (word == L"--x86-dir") {
            if (!value(parsed.x86_dir)) return "--x86-dir takes a folder";
        } else if (word == L"--x64-dir") {
            if (!value(parsed.x64_dir)) return "--x64-dir takes a folder";
        } else if (word == L"--game") {
            if (!parsed.game.empty()) return "only one game folder can be checked at a time";
            if (!value(parsed.game) || parsed.game.empty()) return "--game takes the game's folder";
        } else if (word == L"--install") {
            if (!parsed.install.empty()) return "only one game folder can be checked at a time";
            if (!value(parsed.install) || parsed.install.empty()) return "--install takes the game's folder";
        } else if (word == L"--uninstall") {
            if (!parsed.uninstall.empty()) return "only one game folder can be changed at a time";
            if (!value(parsed.uninstall) || parsed.uninstall.empty()) return "--uninstall takes the game's folder";
        } else if (word == L"--once") {
            parsed.snapshots = 1;
        } else if (word == L"--snapshots") {
            if (!value(text) || !parse_number(text, number) || number < 1 || number > 1000 ||
                number != std::floor(number))
                return "--snapshots takes a count from 1 to 1000";
            parsed.snapshots = static_cast<int>(number);
        } else if (word == L"--seconds") {
            if (!value(text) || !parse_number(text, number) || number < 0.1 || number > 3600)
                return "--seconds takes 0.1 to 3600";
            parsed.seconds = number;
        } else if (word == L"--report") {
            if (!value(parsed.report) || parsed.report.empty()) return "--report takes a file name";
        } else if (word == L"--version") {
            parsed.version = true;
        } else if (word == L"--led-test") {
            parsed.led_test = true;
        } else if (word == L"--ascii") {
            parsed.ascii = true;
        } else if (word == L"--demo-coins") {
            parsed.demo_coin_s = 3;
        } else if (word.starts_with(L"--demo-coins=")) {
            if (!parse_number(word.substr(13), number) || number < 0.2 || number > 3600)
                return "--demo-coins= takes 0.2 to 3600 seconds";
            parsed.demo_coin_s = number;
        } else if (word.empty()) {
            return "an empty argument (\"\") is not a folder: put the game's folder between the quotes, or leave "
                   "them out";
        } else if (word[0] != L'-' && word[0] != L'/') {
            // A folder dropped on the exe comes as its one argument.
            if (!parsed.game.empty()) return "only one game folder can be checked at a time";
            parsed.game = word;
        } else {
            return "unknown option " + utf8(word);
        }
    }
    bool folders = !parsed.dir.empty() || !parsed.x86_dir.empty() || !parsed.x64_dir.empty();
    if (!parsed.game.empty() && !parsed.install.empty()) return "--game and --install cannot be used together";
    if (!parsed.uninstall.empty() && (!parsed.game.empty() || !parsed.install.empty()))
        return "--uninstall takes its game folder alone: leave out --game, --install and other folders";
    if (!parsed.uninstall.empty() && folders) return "--uninstall takes no --dir, --x86-dir or --x64-dir";
    if (!parsed.game.empty() && folders)
        return "--game takes the DLLs from the game's folder: leave out --dir, --x86-dir and --x64-dir";
    return {};
}

}  // namespace check
