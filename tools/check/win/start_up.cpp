// slidebridge-check's start-up, up to the check: the options, the folders
// they name and what refuses them, --help and --version, and the window's
// process, which leaves the check to a process of its own.
#include "start_up.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "backends/variants.h"
#include "check_state.h"
#include "checking_process.h"
#include "chuni_io_host.h"
#include "command_line.h"
#include "jvs_helper.h"
#include "paths.h"
#include "probe.h"
#include "report_file.h"
#include "tool_console.h"
#include "tool_variants.h"
#include "uninstall.h"
#include "versions.h"

namespace check {
namespace {

// The names of every variant's DLLs, x86 and x64.
std::vector<std::wstring> every_dll_name() {
    std::vector<std::wstring> names;
    for (const slidebridge::variant& v : slidebridge::variants)
        for (slidebridge::word_size size : {slidebridge::word_size::x86, slidebridge::word_size::x64})
            names.push_back(slidebridge::dll_file_name(v.number, size));
    return names;
}

// The longest name of a file the game loads from its folder.
std::size_t longest_game_file_name() {
    std::size_t longest = std::wstring_view(L"libusb-1.0.dll").size();
    for (const std::wstring& name : every_dll_name()) longest = std::max(longest, name.size());
    return longest;
}

// Why the game's folder cannot be checked, said, with the exit status; 0
// when it can.
int refuse_game_folder(const std::wstring& folder) {
    std::string shown = utf8(without_trailing_slash(folder));
    DWORD attributes = GetFileAttributesW(without_trailing_slash(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        write_message("slidebridge-check: the game's folder " + utf8(folder) + " does not exist\n");
        return 2;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        write_message("slidebridge-check: " + shown +
                     " is not a folder. Give the game's folder, the one with its segatools.ini: drop that folder "
                     "on slidebridge-check.exe, or name it after --game.\n");
        return 2;
    }
    // The game loads its DLLs from the folder and runs in it: most programs,
    // the game among them, take no path longer than Windows' 260 characters.
    if (folder.size() + longest_game_file_name() >= MAX_PATH) {
        write_message("slidebridge-check: the game's folder " + utf8(folder) + " is " +
                     std::to_string(folder.size()) + " characters long: with " +
                     utf8(slidebridge::dll_file_name(default_variant, slidebridge::word_size::x86)) +
                     " in it the path is longer than the 260 characters Windows lets most programs use, the "
                     "game among them. Move the game to a folder with a shorter path, for example C:\\Games\\, "
                     "then check it there.\n");
        return 1;
    }
    return 0;
}

bool holds_no_release_file(const std::wstring& folder) {
    if (file_exists(folder + L"libusb-1.0.dll") || file_exists(folder + helper_name)) return false;
    for (const std::wstring& name : every_dll_name())
        if (file_exists(folder + name)) return false;
    return true;
}

// Reads the options; the exit status when they end the tool (--help, or one
// that is not right).
std::optional<int> read_options(options& chosen) {
    bool help = false;
    // Read here, not by CommandLineToArgvW: its rules take the quote of
    // "C:\my game\" as part of the folder, and the options after it too.
    std::string error = parse_options(split_command_line(GetCommandLineW()), chosen, help);
    if (!error.empty()) {
        write_message("slidebridge-check: " + error + "\n");
        write_output("\n" + usage_text);
        return 2;
    }
    if (help) {
        write_output(usage_text);
        return 0;
    }
    return std::nullopt;
}

// The folders the options name; the exit status when the game's folder
// cannot be checked.
std::optional<int> choose_folders(const options& chosen, folders& where) {
    where.tool = host::program_folder();
    where.work = current_folder();
    std::wstring game = !chosen.game.empty()      ? chosen.game
                        : !chosen.install.empty() ? chosen.install
                                                  : chosen.uninstall;
    if (!game.empty()) {
        where.game = full_folder(game);
        if (int status = refuse_game_folder(where.game); status != 0) return status;
    }
    std::wstring dll_folder = !chosen.game.empty() ? where.game
                              : chosen.dir.empty() ? where.tool
                                                   : full_folder(chosen.dir);
    where.x86 = chosen.x86_dir.empty() ? dll_folder : full_folder(chosen.x86_dir);
    where.x64 = chosen.x64_dir.empty() ? dll_folder : full_folder(chosen.x64_dir);
    return std::nullopt;
}

// --uninstall, in this process: no check follows. Says what it did.
int run_uninstall(const folders& where) {
    uninstall_result result = uninstall_files(where.game);
    std::string text;
    for (const std::string& line : result.lines) text += "uninstall     " + line + "\n";
    write_message(text);
    return result.done ? 0 : 1;
}

}  // namespace

std::optional<int> start_up(options& chosen, folders& where) {
    if (std::optional<int> status = read_options(chosen)) return status;
    // The live view's install key: the check of the same folder, as
    // --install runs it.
    if (checking_to_install()) {
        chosen.install = chosen.game;
        chosen.game.clear();
    }
    if (std::optional<int> status = choose_folders(chosen, where)) return status;
    if (chosen.version) {
        write_output("slidebridge-check " + tool_version() + "\n" +
                     file_versions_text(where.x86, where.x64, find_helper(where.tool, where.x64),
                                        libusb_version(where.x86)));
        return 0;
    }
    if (!chosen.uninstall.empty()) return run_uninstall(where);
    // Taken from the tool's own folder, and none there: opened from inside
    // the zip, which Explorer runs alone.
    bool own_folder = chosen.game.empty() && chosen.dir.empty() && chosen.x86_dir.empty() && chosen.x64_dir.empty();
    if (own_folder && holds_no_release_file(where.tool)) {
        write_message("slidebridge-check: " + utf8(where.tool) +
                     " holds slidebridge-check.exe alone: none of the DLLs, libusb-1.0.dll or "
                     "slidebridge-check-jvs.exe is beside it, as when Windows runs it from inside the zip. "
                     "Extract the whole zip into a folder first (right-click it, Extract All), then start "
                     "slidebridge-check.exe from that folder.\n");
        return 1;
    }
    // The check of a game's folder runs in that folder: the report goes
    // where the player started the tool.
    where.report = full_path(chosen.report.empty() ? default_report_name : chosen.report);
    if (is_checking_process()) return std::nullopt;
    // Refused before the check: a report would end where the player's file is.
    if (!chosen.report.empty())
        if (std::string refused = refuse_report_file(chosen.report); !refused.empty()) {
            write_message("slidebridge-check: " + refused + "\n");
            return 1;
        }
    // The check in a process of its own, which lets go of the controller
    // as it ends; this one then asks for the key.
    bool go_back = false;
    int status = run_checking_process(closing, go_back);
    // u twice in the live view: now that no process of the check holds the
    // game's DLLs.
    return go_back ? run_uninstall(where) : status;
}

}  // namespace check
