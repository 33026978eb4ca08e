// The live view: its frames, the keys it takes, and its wait for the
// controller.
#include "live_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "led_test.h"
#include "advice.h"
#include "coin_demo.h"
#include "install_offer.h"
#include "probe.h"
#include "render.h"
#include "report_file.h"
#include "setup_advice.h"
#include "snapshots.h"
#include "terminal.h"
#include "versions.h"

namespace check {
namespace {

// 10 frames a second at most: a touch shows within a tenth of a second, and
// one between two frames still lands in the touch order and the cells
// seen, which the slider callback keeps. Under Wine each frame costs the
// console's process and the wineserver about as much as the tool itself;
// at 20 frames a second the view took more than the 1 % of a core it may.
// A frame writes only the rows that differ from the screen's, and nothing
// when none does.
constexpr double live_frame_s = 1.0 / 10;
// While it waits for a controller only the clock moves: 4 frames a second
// show it, and a key still ends the wait for a frame at once.
constexpr double waiting_frame_s = 1.0 / 4;
constexpr double reprobe_s = 1.0;

// The wait until `due_s`, rounded up: a wait of 0 ms for a frame due in
// less than one would ask for the keys again and again until it is due.
DWORD ms_until(double due_s, double now_s) {
    return due_s > now_s ? static_cast<DWORD>(std::ceil((due_s - now_s) * 1000)) : 0;
}

bool is_quit_key(wchar_t key) { return key == L'q' || key == L'Q' || key == 27 || key == 3; }

// r: the report, in every state of the view, with what became of it on
// the screen.
void write_report_now(check_state& state, double now_s, const std::wstring& report_path,
                      const std::wstring& tool_folder, const std::wstring& work_folder) {
    snapshot view = take_snapshot(state, now_s);
    report_result done = write_report_where_found(report_path, view, advise(view), tool_folder, work_folder);
    std::lock_guard guard(state.lock);
    state.facts.report_note = std::move(done.said);
}

// u, in the live view of a game's folder that holds slidebridge's files:
// the first asks, a second ends the check, after which the window's process
// goes back (the DLLs it would remove are loaded until then); any other key
// takes the question back. Returns true when the check is to end.
bool choose_go_back(check_state& state, wchar_t key) {
    if (key == 0) return false;
    std::lock_guard guard(state.lock);
    snapshot& facts = state.facts;
    if (!facts.folder.holds_slidebridge) return false;
    bool u = key == L'u' || key == L'U';
    if (u && facts.go_back_asked) facts.go_back_chosen = true;
    facts.go_back_asked = u && !facts.go_back_chosen;
    return facts.go_back_chosen;
}

// One frame of the live view, fitted to the window as it is now; the
// console gets only what differs from the frame on the screen.
void draw_live_view(const snapshot& view, bool unicode) {
    unsigned width = 0, height = 0;
    terminal_size(width, height);
    bool wine = under_wine();
    unsigned spare = spare_columns();
    std::vector<std::string> rows =
        render_live(view, advise(view), width > spare ? width - spare : 0, wine && height > 1 ? height - 1 : height,
                    unicode, spare);
    // Wine's console breaks the top row of a frame at a column of its own:
    // it gets none.
    if (wine) rows.insert(rows.begin(), "");
    draw_terminal(std::move(rows), width, height);
}

}  // namespace

bool run_live_view(check_state& state, bool unicode, const std::wstring& report_path, const std::wstring& tool_folder,
                   const std::wstring& work_folder, const std::atomic<bool>& quit) {
    // The sides started since the wait's last frame: what their start may
    // have written to the terminal goes with the first frame, drawn whole.
    forget_screen();
    double next_frame_s = 0;
    while (!quit.load()) {
        double now_s = seconds_since_start();
        wchar_t key = read_key(ms_until(next_frame_s, now_s));
        if (is_quit_key(key) || choose_go_back(state, key)) break;
        if (key == install_key || key == std::toupper(install_key)) {
            std::lock_guard guard(state.lock);
            if (install_offered(state.facts)) return true;
        }
        now_s = seconds_since_start();
        if (key == L'l' || key == L'L') {
            // Offered only when there are lights to drive.
            bool possible;
            {
                std::lock_guard guard(state.lock);
                possible = led_test_possible(state.facts);
            }
            if (possible) start_led_test(state, now_s);
        }
        if (key == L'r' || key == L'R') write_report_now(state, now_s, report_path, tool_folder, work_folder);
        if (now_s < next_frame_s) continue;
        next_frame_s = now_s + live_frame_s;

        step_led_test(state, now_s);
        step_coin_demo(state, now_s);
        sample_rates(state, now_s);
        draw_live_view(take_snapshot(state, now_s), unicode);
    }
    return false;
}

bool wait_for_controller(check_state& state, const std::wstring& x86_folder, bool unicode,
                         const std::wstring& report_path, const std::wstring& tool_folder,
                         const std::wstring& work_folder, const std::atomic<bool>& quit) {
    {
        std::lock_guard guard(state.lock);
        state.facts.waiting = true;
    }
    double next_probe_s = seconds_since_start() + reprobe_s;
    double next_frame_s = 0;
    while (!quit.load()) {
        double now_s = seconds_since_start();
        double due_s = std::min(next_frame_s, next_probe_s);
        wchar_t key = read_key(ms_until(due_s, now_s));
        if (is_quit_key(key)) break;
        now_s = seconds_since_start();
        if (key == L'r' || key == L'R') write_report_now(state, now_s, report_path, tool_folder, work_folder);
        if (now_s >= next_probe_s) {
            probe_facts probe = probe_while_waiting(x86_folder);
            bool usable = !probe_worth_waiting(probe);
            // The x86 DLL loads its own libusb-1.0.dll once the wait ends.
            if (usable) end_waiting_probes();
            std::lock_guard guard(state.lock);
            state.facts.probe = std::move(probe);
            if (usable) {
                state.facts.waiting = false;
                return true;
            }
            next_probe_s = seconds_since_start() + reprobe_s;
        }
        if (now_s < next_frame_s) continue;
        next_frame_s = now_s + waiting_frame_s;
        draw_live_view(take_snapshot(state, now_s), unicode);
    }
    end_waiting_probes();
    return false;
}

}  // namespace check
