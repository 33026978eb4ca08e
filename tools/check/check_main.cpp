// slidebridge-check: a player runs it before the game to see that the
// controller and the DLLs work. It drives the DLLs exactly as the game's host
// does, through LoadLibrary and the exported functions only. The process
// started in the window runs the check in a second process of this program
// and waits for it (checking_process), so that the controller is free again
// once the check is over: that 32-bit process loads the x86 DLL (slider,
// lights) and starts the 64-bit helper slidebridge-check-jvs.exe, which
// loads the x64 DLL of the same variant (air beams, test, service, coins)
// and reports over a pipe.
//
// Each DLL writes its log records to its process's standard output, so this
// process points its standard output at a pipe before loading the DLL and
// reads the records in a thread; the tool itself writes to the output it was
// started with.
//
// This file holds the steps of a check, how it ends and the plain
// snapshots; each job they drive has a file of its own: options, the live
// view, the snapshots, the x86 DLL (x86_dll), the JVS helper (jvs_helper),
// the probe, the LED test, the coin demo, the player's settings (keys, log
// filter), the versions, the report file, and paths and text.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "advice.h"
#include "backends/variants.h"
#include "check_state.h"
#include "checking_process.h"
#include "chuni_io_host.h"
#include "coin_demo.h"
#include "command_line.h"
#include "install.h"
#include "jvs_helper.h"
#include "led_test.h"
#include "live_view.h"
#include "options.h"
#include "paths.h"
#include "player_settings.h"
#include "probe.h"
#include "render.h"
#include "report_file.h"
#include "simulated_controller.h"
#include "shared_memory_check.h"
#include "snapshots.h"
#include "terminal.h"
#include "tool_variants.h"
#include "versions.h"
#include "x86_dll.h"

#if __has_include("slidebridge_version.h")
#include "slidebridge_version.h"
#endif
#ifndef SLIDEBRIDGE_VERSION
#error "SLIDEBRIDGE_VERSION must name the tool's version"
#endif

namespace check {
namespace {

constexpr double plain_step_s = 0.05;

std::atomic<bool> quit_requested{false};
// Set by the console's control handler: Ctrl+C, Ctrl+Break, or the window
// being closed (then also `closing`: the console is gone, and Windows ends
// the process as soon as the handler returns).
std::atomic<bool> interrupted{false};
std::atomic<bool> closing{false};
std::atomic<bool> live_view{false};
// Set once the last snapshot and the report are written; the handler of a
// closing window waits for it.
HANDLE finished = nullptr;
HANDLE tool_output = nullptr;  // the standard output the tool was started with

// The folders the check uses.
struct folders {
    std::wstring x86;
    std::wstring x64;
    std::wstring tool;
    std::wstring game;    // --game or --install, empty otherwise
    std::wstring work;    // the folder the tool was started in (a game's check then moves to the game's)
    std::wstring report;  // the report's full path
};

// How every check ends: the last snapshot, marked when the check was cut
// short, shown in plain text on the normal screen when `show`, and written
// to the report when --report asks for one; then the handler of a closing
// window may let the process go. Returns false when the report could not be
// written.
bool end_check(check_state& state, const options& chosen, const folders& where, bool show, snapshot& last) {
    last = take_snapshot(state, seconds_since_start());
    last.interrupted = interrupted.load();
    // A line end first: the console may leave the cursor inside a line.
    if (show) write_output("\n" + wrap_plain(render_plain(last, 1, 1), console_text_width(tool_output)));
    bool written = true;
    if (!chosen.report.empty()) {
        report_result report = write_report(where.report, last, where.tool, where.work);
        write_output(report.said + "\n");
        written = report.ok;
    }
    SetEvent(finished);
    return written;
}

// ---- The plain snapshots --------------------------------------------------------

// One plain snapshot's window; returns when it ends.
double watch_window(check_state& state, const options& chosen, int index) {
    double started_s = seconds_since_start();
    start_window(state, started_s);
    if (index == 1 && chosen.led_test) start_led_test(state, started_s);
    double now_s = started_s;
    // The first window lasts until the LED test has put every light out.
    while ((now_s - started_s < chosen.seconds || led_test_running()) && !quit_requested.load()) {
        step_led_test(state, now_s);
        step_coin_demo(state, now_s);
        Sleep(static_cast<DWORD>(plain_step_s * 1000));
        now_s = seconds_since_start();
        sample_rates(state, now_s);
    }
    // No new coin press now; the ones sent are awaited, so that the
    // coin total and the presses sent describe the same presses.
    while (coin_presses_in_flight(state, now_s) && !quit_requested.load()) {
        Sleep(5);
        now_s = seconds_since_start();
    }
    stop_led_test(state);
    return now_s;
}

// Returns true when no snapshot found a problem and none was cut short.
bool run_plain(check_state& state, const options& chosen, int total) {
    bool well = true;
    // The first snapshot is written even when Ctrl+C came before it began.
    for (int index = 1; index <= total && (index == 1 || !quit_requested.load()); ++index) {
        snapshot view = take_snapshot(state, watch_window(state, chosen, index));
        view.interrupted = interrupted.load();
        if (!all_well(advise(view))) well = false;
        write_output(wrap_plain(render_plain(view, index, total), console_text_width(tool_output)));
    }
    // An interrupted check reached no verdict.
    return well && !interrupted.load();
}

BOOL WINAPI on_console_control(DWORD event) {
    // Ctrl+C is one of the live view's keys to quit; only a closed window
    // interrupts it.
    if (!live_view.load()) interrupted.store(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        interrupted.store(true);
        closing.store(true);
        quit_requested.store(true);
        // Windows ends the process when this returns, and gives it about
        // 5 s: time for the last snapshot and the report.
        if (finished != nullptr) WaitForSingleObject(finished, 4500);
        return TRUE;
    }
    quit_requested.store(true);
    return TRUE;
}

// ---- The steps of a check -------------------------------------------------------

// The controller first, with no DLL loaded: its report length tells which
// pair of DLLs fits, and what keeps it from being opened. No other thread
// runs yet.
void look_before_loading(snapshot& facts, const options& chosen, const folders& where, bool live) {
    facts.tool_version = SLIDEBRIDGE_VERSION;
    facts.live = live;
    facts.game_folder = utf8(where.game);
    facts.forced_variant = chosen.variant;
    facts.installing = !chosen.install.empty();
    choose_log_filter(facts);
    // The game runs in its own folder, where the x64 DLL reads
    // .\segatools.ini; the helper starts in this folder too.
    if (!where.game.empty()) SetCurrentDirectoryW(where.game.c_str());
    facts.keys = read_key_bindings();
    facts.probe = probe_controller(where.x86);
    // Before any DLL holds it: what the tool finds in the shared memory's
    // way is then in the library's way too.
    facts.block = look_at_shared_memory();
}

// The live view's terminal; false when the check runs plain.
bool enter_live_terminal(bool live) {
    // Keys come from the console even when standard input is redirected.
    HANDLE keys = GetStdHandle(STD_INPUT_HANDLE);
    DWORD input_mode = 0;
    if (live && !GetConsoleMode(keys, &input_mode))
        keys = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    bool in_terminal = live && enter_terminal(tool_output, keys);
    // Ctrl+C is one of the live view's keys to quit, while it waits too.
    if (in_terminal) live_view.store(true);
    return in_terminal;
}

// The slidebridge DLLs in the game's folder but the variant's two.
std::vector<std::string> other_slidebridge_dlls(const std::wstring& game_folder, int variant) {
    std::vector<std::string> others = file_names(game_folder, L"slidebridge-*.dll", L".dll");
    for (slidebridge::word_size size : {slidebridge::word_size::x86, slidebridge::word_size::x64})
        std::erase_if(others, [&](const std::string& name) {
            return CompareStringOrdinal(from_utf8(name).c_str(), -1, slidebridge::dll_file_name(variant, size).c_str(),
                                        -1, TRUE) == CSTR_EQUAL;
        });
    return others;
}

// --install's copies, the variant to load and the files to load it from.
// Returns the helper's path.
std::wstring choose_files(check_state& state, const options& chosen, folders& where) {
    snapshot& facts = state.facts;
    int detected = detected_variant(facts.probe);
    if (!chosen.install.empty()) {
        int variant = chosen.variant != 0 && chosen.variant != detected ? 0 : detected;
        install_result installed = install_files(variant, where.x86, where.x64, where.game);
        std::lock_guard guard(state.lock);
        facts.installed = std::move(installed.lines);
        facts.install_failures = std::move(installed.failures);
        facts.install_missing = std::move(installed.missing);
    }
    // The helper as found beside the tool or the DLLs it was started for
    // (--install's sources); then, as the game runs, the DLLs from its folder.
    std::wstring helper_path = find_helper(where.tool, where.x64);
    if (!where.game.empty()) where.x86 = where.x64 = where.game;

    facts.variant = chosen.variant != 0 ? chosen.variant : detected != 0 ? detected : default_variant;
    start_coin_demo(chosen.demo_coin_s);
    facts.files = list_files(where.x86, where.x64, helper_path, facts.variant);
    facts.x86.version = facts.files[0].version;
    facts.x64.version = facts.files[1].version;
    facts.x86.built_as = facts.files[0].built_as;
    facts.x64.built_as = facts.files[1].built_as;
    if (!where.game.empty()) facts.other_dlls = other_slidebridge_dlls(where.game, facts.variant);
    return helper_path;
}

// Loads both sides as the game does. Returns 0, or the OS error when the
// library's records cannot be collected.
DWORD start_sides(check_state& state, const folders& where, const std::wstring& helper_path) {
    if (DWORD error = start_x86_log(state); error != 0) return error;
    const probe_facts& probe = state.facts.probe;
    // Nobody else reads a controller the probe could open: the block's
    // report is an earlier run's.
    if (probe.outcome == probe_facts::usable) clear_stale_report();
    // Device side first, as the game starts it: its input thread then
    // creates the shared input block with the variant's size.
    start_x86_dll(state, where.x86);
    note_libusb(state, where.x86, probe.outcome == probe_facts::no_libusb ? std::string() : probe.libusb_path);
    start_jvs_side(state, where.x64, helper_path);
    return 0;
}

// After the options: the probe, both sides, one of the loops, the end.
int run(check_state& state, const options& chosen, folders where) {
    start_clock();
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_control, TRUE);
    bool live = chosen.snapshots == 0 && is_console(tool_output);
    look_before_loading(state.facts, chosen, where, live);
    snapshot last;
    // The simulated controller's libusb-1.0.dll never goes into a game's
    // folder: --install copies nothing and the check ends there.
    if (!chosen.install.empty() && state.facts.probe.simulated) {
        state.facts.install_refused = true;
        state.facts.installed.push_back(simulated_install_refused(state.facts));
        end_check(state, chosen, where, true, last);
        return 1;
    }

    bool in_terminal = enter_live_terminal(live);
    if (in_terminal && probe_worth_waiting(state.facts.probe) &&
        !wait_for_controller(state, where.x86, !chosen.ascii, where.report, where.tool, where.work, quit_requested)) {
        leave_terminal();
        {
            std::lock_guard guard(state.lock);
            state.facts.waiting_ended = true;
        }
        end_check(state, chosen, where, true, last);
        return 1;
    }

    std::wstring helper_path = choose_files(state, chosen, where);
    if (DWORD error = start_sides(state, where, helper_path); error != 0) {
        leave_terminal();
        write_output("slidebridge-check: cannot collect the library's records (os error " + std::to_string(error) +
                     ")\n");
        SetEvent(finished);
        return 1;
    }

    bool well = true;
    if (in_terminal) {
        run_live_view(state, !chosen.ascii, where.report, where.tool, where.work, quit_requested);
        stop_led_test(state);
        leave_terminal();
        // Something to copy: the last state, in plain text, on the normal screen.
        well = end_check(state, chosen, where, true, last);
        well = all_well(advise(last)) && well;
    } else {
        well = run_plain(state, chosen, chosen.snapshots == 0 ? 3 : chosen.snapshots);
        well = end_check(state, chosen, where, false, last) && well;
    }

    stop_jvs_side();
    stop_x86_dll();
    return well ? 0 : 1;
}

}  // namespace

void write_output(const std::string& text) {
    // A console gets wide text, which shows every letter whatever its code
    // page; a pipe or a file gets the UTF-8 itself.
    if (is_console(tool_output)) {
        write_console(tool_output, from_utf8(text));
        return;
    }
    const char* rest = text.data();
    DWORD left = static_cast<DWORD>(text.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(tool_output, rest, left, &written, nullptr) || written == 0) return;
        rest += written;
        left -= written;
    }
}

namespace {

// The longest name of a file the game loads from its folder.
std::size_t longest_game_file_name() {
    std::size_t longest = std::wstring_view(L"libusb-1.0.dll").size();
    for (const slidebridge::variant& v : slidebridge::variants)
        for (slidebridge::word_size size : {slidebridge::word_size::x86, slidebridge::word_size::x64})
            longest = std::max(longest, slidebridge::dll_file_name(v.number, size).size());
    return longest;
}

// Why the game's folder cannot be checked, said, with the exit status; 0
// when it can.
int refuse_game_folder(const std::wstring& folder) {
    std::string shown = utf8(without_trailing_slash(folder));
    DWORD attributes = GetFileAttributesW(without_trailing_slash(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        write_output("slidebridge-check: the game's folder " + utf8(folder) + " does not exist\n");
        return 2;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        write_output("slidebridge-check: " + shown +
                     " is not a folder. Give the game's folder, the one with its segatools.ini: drop that folder "
                     "on slidebridge-check.exe, or name it after --game.\n");
        return 2;
    }
    // The game loads its DLLs from the folder and runs in it: most programs,
    // the game among them, take no path longer than Windows' 260 characters.
    if (folder.size() + longest_game_file_name() >= MAX_PATH) {
        write_output("slidebridge-check: the game's folder " + utf8(folder) + " is " +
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
    for (const slidebridge::variant& v : slidebridge::variants)
        for (slidebridge::word_size size : {slidebridge::word_size::x86, slidebridge::word_size::x64})
            if (file_exists(folder + slidebridge::dll_file_name(v.number, size))) return false;
    return true;
}

}  // namespace

int end_with(int code) {
    // Started by double-click, the window closes as soon as the tool ends:
    // first let the player read, and copy, what it said.
    if (!closing.load() && console_is_own(tool_output)) {
        write_output("\nPress any key to close this window.\n");
        wait_for_key_press();
    }
    return code;
}

}  // namespace check

int main() {
    check::options chosen;
    bool help = false;
    check::tool_output = GetStdHandle(STD_OUTPUT_HANDLE);
    // Read here, not by CommandLineToArgvW: its rules take the quote of
    // "C:\my game\" as part of the folder, and the options after it too.
    std::string error = check::parse_options(check::split_command_line(GetCommandLineW()), chosen, help);
    if (!error.empty()) {
        check::write_output("slidebridge-check: " + error + "\n\n" + check::usage_text);
        return check::end_with(2);
    }
    if (help) {
        check::write_output(check::usage_text);
        return check::end_with(0);
    }

    check::folders where;
    where.tool = host::program_folder();
    where.work = check::current_folder();
    std::wstring game = !chosen.game.empty() ? chosen.game : chosen.install;
    if (!game.empty()) {
        where.game = check::full_folder(game);
        if (int status = check::refuse_game_folder(where.game); status != 0) return check::end_with(status);
    }
    std::wstring dll_folder = !chosen.game.empty() ? where.game
                              : chosen.dir.empty() ? where.tool
                                                   : check::full_folder(chosen.dir);
    where.x86 = chosen.x86_dir.empty() ? dll_folder : check::full_folder(chosen.x86_dir);
    where.x64 = chosen.x64_dir.empty() ? dll_folder : check::full_folder(chosen.x64_dir);
    if (chosen.version) {
        check::write_output("slidebridge-check " + std::string(SLIDEBRIDGE_VERSION) + "\n" +
                            check::file_versions_text(where.x86, where.x64, check::find_helper(where.tool, where.x64),
                                                      check::libusb_version(where.x86)));
        return check::end_with(0);
    }
    // Taken from the tool's own folder, and none there: opened from inside
    // the zip, which Explorer runs alone.
    bool own_folder = chosen.game.empty() && chosen.dir.empty() && chosen.x86_dir.empty() && chosen.x64_dir.empty();
    if (own_folder && check::holds_no_release_file(where.tool)) {
        check::write_output("slidebridge-check: " + check::utf8(where.tool) +
                            " holds slidebridge-check.exe alone: none of the DLLs, libusb-1.0.dll or "
                            "slidebridge-check-jvs.exe is beside it, as when Windows runs it from inside the zip. "
                            "Extract the whole zip into a folder first (right-click it, Extract All), then start "
                            "slidebridge-check.exe from that folder.\n");
        return check::end_with(1);
    }
    // The check of a game's folder runs in that folder: the report goes
    // where the player started the tool.
    where.report = check::full_path(chosen.report.empty() ? check::default_report_name : chosen.report);
    if (!check::is_checking_process()) {
        // Refused before the check: a report would end where the player's file is.
        if (!chosen.report.empty())
            if (std::string refused = check::refuse_report_file(where.report); !refused.empty()) {
                check::write_output("slidebridge-check: " + refused + "\n");
                return check::end_with(1);
            }
        // The check in a process of its own, which lets go of the controller
        // as it ends; this one then asks for the key.
        return check::end_with(check::run_checking_process(check::closing));
    }
    // Static: the DLLs' threads write into it until the process ends.
    static check::check_state state;
    return check::run(state, chosen, where);
}
