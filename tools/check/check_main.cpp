// slidebridge-check: a player runs it before the game to see that the
// controller and the DLLs work. It drives the DLLs exactly as the game's host
// does, through LoadLibrary and the exported functions only: this 32-bit
// process loads the x86 DLL (slider, lights) and starts the 64-bit helper
// slidebridge-check-jvs.exe, which loads the x64 DLL of the same variant
// (air beams, test, service, coins) and reports over a pipe.
//
// Each DLL writes its log records to its process's standard output, so this
// process points its standard output at a pipe before loading the DLL and
// reads the records in a thread; the tool itself writes to the output it was
// started with.
//
// This file holds the state and the two loops (the live view and the plain
// snapshots); each job they drive has a file of its own: options, the
// device side (device_side), the JVS helper (jvs_helper), the probe, the LED
// test, the coin demo, and the environment (keys, log filter, files,
// versions, the report).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "advice.h"
#include "check_state.h"
#include "chuni_io_host.h"
#include "coin_demo.h"
#include "device_side.h"
#include "environment.h"
#include "install.h"
#include "jvs_helper.h"
#include "led_test.h"
#include "options.h"
#include "probe.h"
#include "render.h"
#include "terminal.h"
#include "tool_variants.h"

#if __has_include("slidebridge_version.h")
#include "slidebridge_version.h"
#endif
#ifndef SLIDEBRIDGE_VERSION
#error "SLIDEBRIDGE_VERSION must name the tool's version"
#endif

namespace check {

std::mutex state_lock;
snapshot facts;
std::array<std::uint8_t, cell_count> previous_pressures{};
std::array<int, touch_order_length> touch_ring{};
std::size_t touch_count = 0;
std::uint64_t slider_change_total = 0;
std::uint64_t jvs_change_total = 0;

namespace {

constexpr double live_frame_s = 1.0 / 30;
constexpr double plain_step_s = 0.05;
constexpr double reprobe_s = 1.0;

rate_window rates;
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
double window_start_s = 0;  // under state_lock: when the snapshot's window began
HANDLE tool_output = nullptr;  // the standard output the tool was started with
LARGE_INTEGER clock_frequency;
LARGE_INTEGER clock_start;

double seconds_since_start() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - clock_start.QuadPart) / static_cast<double>(clock_frequency.QuadPart);
}

// ---- Snapshots ----------------------------------------------------------------

void sample_rates(double now_s) {
    std::lock_guard guard(state_lock);
    add_sample(rates, now_s,
               {facts.slider_callback_total, slider_change_total, facts.jvs_poll_total, jvs_change_total});
}

snapshot take_snapshot(double now_s) {
    std::lock_guard guard(state_lock);
    snapshot copy = facts;
    copy.elapsed_s = now_s;
    copy.pressures = previous_pressures;
    std::size_t kept = std::min(touch_count, touch_order_length);
    for (std::size_t index = touch_count - kept; index < touch_count; ++index)
        copy.touch_order.push_back(touch_ring[index % touch_order_length]);
    copy.rates = current_rates(rates);
    copy.window_s = now_s - window_start_s;
    return copy;
}

void start_window(double now_s) {
    std::lock_guard guard(state_lock);
    window_start_s = now_s;
    facts.cells_seen = 0;
    for (int cell = 0; cell < cell_count; ++cell)
        if (previous_pressures[cell] != 0) facts.cells_seen |= 1u << cell;
    facts.beams_seen = facts.jvs.beams;
    facts.buttons_seen = facts.jvs.buttons;
    facts.coins_at_window_start = facts.jvs.coins;
}

// ---- The two loops --------------------------------------------------------------

// One frame of the live view, fitted to the window as it is now.
void draw_live_view(const snapshot& view, bool unicode) {
    unsigned width = 0, height = 0;
    terminal_size(width, height);
    // Columns spare: a line that fills the last column wraps, and under
    // Wine's console one that comes near it.
    bool wine = under_wine();
    unsigned spare = wine ? 3 : 1;
    std::vector<std::string> rows =
        render_live(view, width > spare ? width - spare : 0, wine && height > 1 ? height - 1 : height, unicode, spare);
    // Wine's console breaks the top row of a frame at a column of its own:
    // it gets none.
    if (wine) rows.insert(rows.begin(), "");
    draw_terminal(rows);
}

void run_live_view(bool unicode, const std::wstring& report_path, const std::wstring& tool_folder,
                   const std::wstring& work_folder) {
    double next_frame_s = 0;
    while (!quit_requested.load()) {
        double now_s = seconds_since_start();
        DWORD wait_ms = next_frame_s > now_s ? static_cast<DWORD>((next_frame_s - now_s) * 1000) : 0;
        wchar_t key = read_key(wait_ms);
        if (key == L'q' || key == L'Q' || key == 27 || key == 3) break;
        now_s = seconds_since_start();
        if (key == L'l' || key == L'L') start_led_test(now_s);
        if (key == L'r' || key == L'R') {
            report_result done = write_report(report_path, take_snapshot(now_s), tool_folder, work_folder);
            std::lock_guard guard(state_lock);
            facts.report_note = std::move(done.said);
        }
        if (now_s < next_frame_s) continue;
        next_frame_s = now_s + live_frame_s;

        step_led_test(now_s);
        step_coin_demo(now_s);
        sample_rates(now_s);
        draw_live_view(take_snapshot(now_s), unicode);
    }
}

// Returns true when no snapshot found a problem and none was cut short.
bool run_plain(const options& chosen, int total) {
    bool well = true;
    // The first snapshot is written even when Ctrl+C came before it began.
    for (int index = 1; index <= total && (index == 1 || !quit_requested.load()); ++index) {
        double started_s = seconds_since_start();
        start_window(started_s);
        if (index == 1 && chosen.led_test) start_led_test(started_s);
        double now_s = started_s;
        // The first window lasts until the LED test has put every light out.
        while ((now_s - started_s < chosen.seconds || led_test_running()) && !quit_requested.load()) {
            step_led_test(now_s);
            step_coin_demo(now_s);
            Sleep(static_cast<DWORD>(plain_step_s * 1000));
            now_s = seconds_since_start();
            sample_rates(now_s);
        }
        // No new coin press now; the ones sent are awaited, so that the
        // coin total and the presses sent describe the same presses.
        while (coin_presses_in_flight(now_s) && !quit_requested.load()) {
            Sleep(5);
            now_s = seconds_since_start();
        }
        stop_led_test();
        snapshot view = take_snapshot(now_s);
        view.interrupted = interrupted.load();
        if (!all_well(advise(view))) well = false;
        write_output(render_plain(view, index, total));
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

// The live view while the probe finds the controller absent, held or on a
// driver libusb cannot use: it probes again every second until the
// controller is usable. Returns false when the player quit first.
bool wait_for_controller(const std::wstring& x86_folder, bool unicode) {
    {
        std::lock_guard guard(state_lock);
        facts.waiting = true;
    }
    double next_probe_s = seconds_since_start() + reprobe_s;
    double next_frame_s = 0;
    while (!quit_requested.load()) {
        double now_s = seconds_since_start();
        double due_s = std::min(next_frame_s, next_probe_s);
        wchar_t key = read_key(due_s > now_s ? static_cast<DWORD>((due_s - now_s) * 1000) : 0);
        if (key == L'q' || key == L'Q' || key == 27 || key == 3) break;
        now_s = seconds_since_start();
        if (now_s >= next_probe_s) {
            probe_facts probe = probe_controller(x86_folder);
            bool usable = !probe_worth_waiting(probe);
            std::lock_guard guard(state_lock);
            facts.probe = std::move(probe);
            if (usable) {
                facts.waiting = false;
                return true;
            }
            next_probe_s = seconds_since_start() + reprobe_s;
        }
        if (now_s < next_frame_s) continue;
        next_frame_s = now_s + live_frame_s;
        draw_live_view(take_snapshot(now_s), unicode);
    }
    return false;
}

// The folders the check uses.
struct folders {
    std::wstring x86;
    std::wstring x64;
    std::wstring tool;
    std::wstring game;    // --game or --install, empty otherwise
    std::wstring work;    // the folder the tool was started in (a game's check then moves to the game's)
    std::wstring report;  // the report's full path
};

// After the options: the probe, both sides, one of the loops, the end.
int run(const options& chosen, folders where) {
    QueryPerformanceFrequency(&clock_frequency);
    QueryPerformanceCounter(&clock_start);
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_control, TRUE);
    bool live = chosen.snapshots == 0 && is_console(tool_output);
    int snapshots = chosen.snapshots == 0 ? 3 : chosen.snapshots;
    const std::wstring& report_path = where.report;

    // The controller first, with no DLL loaded: its report length tells
    // which pair of DLLs fits, and what keeps it from being opened.
    facts.tool_version = SLIDEBRIDGE_VERSION;
    facts.live = live;
    facts.game_folder = utf8(where.game);
    facts.forced_variant = chosen.variant;
    choose_log_filter(facts);
    // The game runs in its own folder, where the x64 DLL reads
    // .\segatools.ini; the helper starts in this folder too.
    if (!where.game.empty()) SetCurrentDirectoryW(where.game.c_str());
    facts.keys = read_key_bindings();
    facts.probe = probe_controller(where.x86);

    // Keys come from the console even when standard input is redirected.
    HANDLE keys = GetStdHandle(STD_INPUT_HANDLE);
    DWORD input_mode = 0;
    if (live && !GetConsoleMode(keys, &input_mode))
        keys = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    bool in_terminal = live && enter_terminal(tool_output, keys);
    // Ctrl+C is one of the live view's keys to quit, while it waits too.
    if (in_terminal) live_view.store(true);
    if (in_terminal && probe_worth_waiting(facts.probe) && !wait_for_controller(where.x86, !chosen.ascii)) {
        leave_terminal();
        snapshot last = take_snapshot(seconds_since_start());
        last.interrupted = interrupted.load();
        write_output("\n" + render_plain(last, 1, 1));
        if (!chosen.report.empty())
            write_output(write_report(report_path, last, where.tool, where.work).said + "\n");
        SetEvent(finished);
        return 1;
    }

    int detected = detected_variant(facts.probe);
    if (!chosen.install.empty()) {
        int variant = chosen.variant != 0 && chosen.variant != detected ? 0 : detected;
        install_result installed = install_files(variant, where.x86, where.x64, where.game);
        std::lock_guard guard(state_lock);
        facts.installed = std::move(installed.lines);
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

    if (DWORD error = start_x86_log(); error != 0) {
        leave_terminal();
        write_output("slidebridge-check: cannot collect the library's records (os error " + std::to_string(error) +
                     ")\n");
        SetEvent(finished);
        return 1;
    }
    // Nobody else reads a controller the probe could open: the block's
    // report is an earlier run's.
    if (facts.probe.outcome == probe_facts::usable) clear_stale_report();
    // Device side first, as the game starts it: its input thread then
    // creates the shared input block with the variant's size.
    start_device_side(where.x86);
    note_libusb(where.x86, facts.probe.outcome == probe_facts::no_libusb ? std::string() : facts.probe.libusb_path);
    start_jvs_side(where.x64, helper_path);

    bool well = true;
    if (in_terminal) {
        run_live_view(!chosen.ascii, report_path, where.tool, where.work);
        stop_led_test();
        leave_terminal();
        // Something to copy: the last state, in plain text, on the normal screen.
        snapshot last = take_snapshot(seconds_since_start());
        last.interrupted = interrupted.load();
        well = all_well(advise(last));
        // A line end first: the console may leave the cursor inside a line.
        write_output("\n" + render_plain(last, 1, 1));
    } else {
        well = run_plain(chosen, snapshots);
    }
    if (!chosen.report.empty()) {
        snapshot last = take_snapshot(seconds_since_start());
        last.interrupted = interrupted.load();
        report_result written = write_report(report_path, last, where.tool, where.work);
        write_output(written.said + "\n");
        if (!written.ok) well = false;
    }
    SetEvent(finished);

    stop_jvs_side();
    stop_device_side();
    return well ? 0 : 1;
}

}  // namespace

void write_output(const std::string& text) {
    const char* rest = text.data();
    DWORD left = static_cast<DWORD>(text.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(tool_output, rest, left, &written, nullptr) || written == 0) return;
        rest += written;
        left -= written;
    }
}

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
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    check::options chosen;
    bool help = false;
    check::tool_output = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string error = words ? check::parse_options(count, words, chosen, help) : "cannot read the command line";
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
        DWORD attributes = GetFileAttributesW(where.game.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            check::write_output("slidebridge-check: the game's folder " + check::utf8(where.game) +
                                " does not exist\n");
            return check::end_with(2);
        }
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
    // The check of a game's folder runs in that folder: the report goes
    // where the player started the tool.
    where.report = check::full_path(chosen.report.empty() ? check::default_report_name : chosen.report);
    return check::end_with(check::run(chosen, where));
}
