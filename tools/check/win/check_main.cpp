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
// snapshots; each job they drive has a file of its own: the start-up
// (options and folders), the tool's console, the live view, the snapshots,
// the x86 DLL (x86_dll), the JVS helper (jvs_helper), the probe, the LED
// test, the coin demo, the player's settings (keys, log filter), the
// versions, the report file, and paths and text.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "advice.h"
#include "backends/variants.h"
#include "check_state.h"
#include "checking_process.h"
#include "coin_demo.h"
#include "install.h"
#include "install_plan.h"
#include "jvs_helper.h"
#include "led_test.h"
#include "live_view.h"
#include "paths.h"
#include "player_settings.h"
#include "probe.h"
#include "render.h"
#include "report_file.h"
#include "simulated_controller.h"
#include "shared_memory_check.h"
#include "snapshots.h"
#include "start_up.h"
#include "terminal.h"
#include "tool_console.h"
#include "tool_variants.h"
#include "versions.h"
#include "x86_dll.h"

namespace check {
namespace {

constexpr double plain_step_s = 0.05;
// How long a plain check waits for both sides to answer before its first window.
constexpr double answer_wait_s = 10;

// How every check ends: the last snapshot, marked when the check was cut
// short, shown in plain text on the normal screen when `show`, and written
// to the report when --report asks for one; then the handler of a closing
// window may let the process go. Returns false when the report could not be
// written; `notes` is the last snapshot's verdict.
bool end_check(check_state& state, const options& chosen, const folders& where, bool show, advice& notes) {
    snapshot last = take_snapshot(state, seconds_since_start());
    last.interrupted = interrupted.load();
    notes = advise(last);
    // A line end first: the console may leave the cursor inside a line.
    if (show) write_output("\n" + wrap_plain(render_plain(last, notes, 1, 1), console_text_width(tool_output)));
    bool written = true;
    if (!chosen.report.empty()) {
        report_result report = write_report(where.report, last, notes, where.tool, where.work);
        write_output(report.said + "\n");
        written = report.ok;
    }
    let_window_close();
    return written;
}

// ---- The plain snapshots --------------------------------------------------------

// Until both sides have answered (sides_answered), `answer_wait_s` at most:
// a side that does not answer by then is the snapshot's to report.
void wait_for_sides(check_state& state) {
    const double until_s = seconds_since_start() + answer_wait_s;
    while (seconds_since_start() < until_s && !quit_requested.load()) {
        {
            std::lock_guard guard(state.lock);
            if (sides_answered(state.facts)) return;
        }
        Sleep(static_cast<DWORD>(plain_step_s * 1000));
    }
}

// One plain snapshot's window; returns when it ends.
double watch_window(check_state& state, const options& chosen, int index) {
    if (index == 1) wait_for_sides(state);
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
        const advice notes = advise(view);
        if (!all_well(notes)) well = false;
        write_output(wrap_plain(render_plain(view, notes, index, total), console_text_width(tool_output)));
    }
    // An interrupted check reached no verdict.
    return well && !interrupted.load();
}

// ---- The steps of a check -------------------------------------------------------

// The controller first, with no DLL loaded: its report length tells which
// pair of DLLs fits, and what keeps it from being opened. No other thread
// runs yet.
void look_before_loading(snapshot& facts, const options& chosen, const folders& where, bool live) {
    facts.tool_version = tool_version();
    facts.live = live;
    facts.folder.game = utf8(where.game);
    facts.folder.release = utf8(where.tool);
    facts.forced_variant = chosen.variant;
    facts.install.requested = !chosen.install.empty();
    choose_log_filter(facts);
    // The game runs in its own folder, where the x64 DLL reads
    // .\segatools.ini; the helper starts in this folder too.
    if (!where.game.empty()) SetCurrentDirectoryW(where.game.c_str());
    // Before anything looks at the folder: an install a kill stopped is
    // finished or undone, as every run in a game's folder does.
    if (!where.game.empty()) {
        install_result recovered = recover_install(where.game);
        facts.install.lines = std::move(recovered.lines);
        facts.install.failures = std::move(recovered.failures);
    }
    facts.keys = read_key_bindings();
    facts.wine = under_wine();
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
        for (std::string& line : installed.lines) facts.install.lines.push_back(std::move(line));
        for (install_failure& failure : installed.failures) facts.install.failures.push_back(std::move(failure));
        facts.install.missing = std::move(installed.missing);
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
    if (!where.game.empty()) {
        facts.folder.other_dlls = other_slidebridge_dlls(where.game, facts.variant);
        facts.folder.holds_slidebridge = !plan_uninstall(file_names(where.game, L"*", L"")).empty();
    }
    // After --install: the host's settings name the files now in place.
    if (!where.game.empty() && facts.keys.ini_found) read_host_dll_settings(where.game, facts.folder);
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
    // The DLL ends its process when libusb cannot start, as the game's
    // would end: not loaded, so that the snapshot and the report say why.
    if (probe.outcome == probe_facts::usb_not_started)
        hold_back_x86_dll(state, where.x86, "libusb could not start, and the DLL would end this process");
    else
        start_x86_dll(state, where.x86);
    note_libusb(state, where.x86, probe.outcome == probe_facts::no_libusb ? std::string() : probe.libusb_path);
    start_jvs_side(state, where.x64, helper_path);
    return 0;
}

// After the options: the probe, both sides, one of the loops, the end.
int run(check_state& state, const options& chosen, folders where, after_check& then) {
    start_clock();
    catch_console_events();
    bool live = chosen.snapshots == 0 && is_console(tool_output);
    look_before_loading(state.facts, chosen, where, live);
    advice last;  // the last snapshot's verdict
    // The simulated controller's libusb-1.0.dll never goes into a game's
    // folder: --install copies nothing and the check ends there.
    if (!chosen.install.empty() && state.facts.probe.simulated) {
        state.facts.install.refused = true;
        state.facts.install.lines.push_back(simulated_install_refused(state.facts));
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
        write_message("slidebridge-check: cannot collect the library's records (os error " + std::to_string(error) +
                     ")\n");
        let_window_close();
        return 1;
    }

    bool well = true;
    if (in_terminal) {
        bool install = run_live_view(state, !chosen.ascii, where.report, where.tool, where.work, quit_requested);
        stop_led_test(state);
        leave_terminal();
        if (install) {
            // The window's process checks again, installing first, in a
            // process that loads the DLLs the install puts in place.
            let_window_close();
            stop_jvs_side();
            stop_x86_dll();
            then = after_check::install;
            return 0;
        }
        // Something to copy: the last state, in plain text, on the normal screen.
        well = end_check(state, chosen, where, true, last);
        well = all_well(last) && well;
    } else {
        well = run_plain(state, chosen, chosen.snapshots == 0 ? 3 : chosen.snapshots);
        well = end_check(state, chosen, where, false, last) && well;
    }

    stop_jvs_side();
    stop_x86_dll();
    return well ? 0 : 1;
}

}  // namespace
}  // namespace check

int main() {
    check::tool_output = GetStdHandle(STD_OUTPUT_HANDLE);
    check::options chosen;
    check::folders where;
    if (std::optional<int> status = check::start_up(chosen, where)) return check::end_with(*status);
    // Static: the DLLs' threads write into it until the process ends.
    static check::check_state state;
    check::after_check then = check::after_check::nothing;
    int status = check::run(state, chosen, where, then);
    if (state.facts.go_back_chosen) then = check::after_check::go_back;
    check::tell_window_the_status(status, then);
    return status;
}
