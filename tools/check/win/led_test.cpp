// The LED test: the lights it walks through, step by step, and what it says it did.
#include "led_test.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "check_state.h"
#include "x86_dll.h"

namespace check {
namespace {

// With 31 slider steps and 12 for each board, the test ends at step 55, 55 * 0.04 = 2.2 s after
// its start.
constexpr double led_step_s = 0.04;

struct led_test_run {
    bool running = false;
    double started_s = 0;
    // The last step carried out; -1 makes the first call of step_led_test begin with step 0.
    int step = -1;
    unsigned failures_before = 0;  // LED failure records before the test
} led_test;

constexpr int slider_lights = 31;
constexpr int board_steps = 12;

// Sends the whole slider each time, so the light lit before goes dark in the same call. Light 2,
// for instance, takes bytes 6 to 8; a negative `lit` leaves every byte 0 and so darkens them all.
void set_slider_light(int lit) {
    std::uint8_t rgb[slider_lights * 3] = {};
    if (lit >= 0) std::memset(rgb + 3 * lit, 0xFF, 3);
    x86_io.slider_set_leds(rgb);
}

void set_board(std::uint8_t board, bool on) {
    // The host hands each board a long colour array; fill all of it.
    std::uint8_t rgb[256];
    std::memset(rgb, on ? 0xFF : 0x00, sizeof rgb);
    x86_io.led_set_colors(board, rgb);
}

// Takes the state's lock itself: callers let go of their own guard first.
void show_led_test(check_state& state, std::string text) {
    std::lock_guard guard(state.lock);
    state.facts.led_test = std::move(text);
}

}  // namespace

// Sends nothing yet: the first light comes with the next step_led_test. The count of failures so
// far is kept, so that older ones are not held against this test.
void start_led_test(check_state& state, double now_s) {
    if (led_test.running) return;
    std::lock_guard guard(state.lock);
    led_test = {true, now_s, -1, state.facts.log.led_failures};
    state.facts.led_test_sent = false;
}

bool led_test_running() { return led_test.running; }

// Without the DLL's module no light can be switched off, so the test just ends and its last text
// stays.
void stop_led_test(check_state& state) {
    if (!led_test.running) return;
    led_test.running = false;
    if (x86_io.module == nullptr) return;
    set_slider_light(-1);
    set_board(0, false);
    set_board(1, false);
    show_led_test(state, "LED test stopped before its end; every light was switched off");
}

void step_led_test(check_state& state, double now_s) {
    if (!led_test.running) return;
    // The DLL sends nothing while it has no controller open.
    bool opened = false;
    {
        // An init_result not yet set counts as not opened, just as a nonzero one does.
        std::lock_guard guard(state.lock);
        opened = state.facts.x86.init_result && *state.facts.x86.init_result == 0;
    }
    if (x86_io.module == nullptr || !opened) {
        led_test.running = false;
        show_led_test(state, x86_io.module == nullptr
                          ? "LED test: nothing was sent: the 32-bit side (slider, lights) is not running"
                          : "LED test: nothing was sent: the 32-bit side (slider, lights) did not open the "
                            "controller");
        return;
    }
    int step = static_cast<int>((now_s - led_test.started_s) / led_step_s);
    constexpr int last_step = slider_lights + 2 * board_steps;
    // Frames come further apart than steps, so one call catches up on every step since the last:
    // at 0.22 s, after step 2, it runs 3, 4 and 5. Jumping straight to the newest could miss a
    // step that switches a board. A very late call stops at step 55.
    for (int next = led_test.step + 1; next <= std::min(step, last_step); ++next) {
        if (next < slider_lights) {
            set_slider_light(next);
        } else if (next == slider_lights) {
            set_slider_light(-1);
            set_board(0, true);
        } else if (next == slider_lights + board_steps) {
            set_board(0, false);
            set_board(1, true);
        } else if (next == last_step) {
            set_board(1, false);
            led_test.running = false;
        }
    }
    led_test.step = std::min(step, last_step);
    if (!led_test.running) {
        // Records of the last packets may still be on their way through the pipe.
        Sleep(100);
        unsigned failures = 0;
        bool records_hidden = false;
        {
            std::lock_guard guard(state.lock);
            // Only the failures recorded since start_led_test.
            failures = state.facts.log.led_failures - led_test.failures_before;
            state.facts.led_failures = failures;
            // Stays false when a test is stopped early or finds no open controller.
            state.facts.led_test_sent = true;
            records_hidden = state.facts.error_records_hidden;
        }
        // Checked before the count, since 0 failures would otherwise read as success.
        if (records_hidden)
            show_led_test(state, "LED test done, but SLIDEBRIDGE_LOG hides the error records, so failed packets cannot be "
                          "counted: only the lights themselves show whether it worked");
        else
            show_led_test(state, failures == 0 ? "LED test done: the controller took every packet (a light along the slider, "
                                          "then one side board, then the other, then all dark)"
                                        : "LED test done, but " + std::to_string(failures) +
                                              " LED packets failed (see the log): the lights may not have shown it all");
    }
    else if (led_test.step < slider_lights)
        show_led_test(state, "LED test: slider light " + std::to_string(led_test.step + 1) + " of 31");
    else
        show_led_test(state, led_test.step < slider_lights + board_steps ? "LED test: the first side board" : "LED test: the second side board");
}

}  // namespace check
