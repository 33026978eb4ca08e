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
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "check_model.h"
#include "chuni_io_host.h"
#include "probe.h"
#include "terminal.h"

#if __has_include("slidebridge_version.h")
#include "slidebridge_version.h"
#endif
#ifndef SLIDEBRIDGE_VERSION
#error "SLIDEBRIDGE_VERSION must name the tool's version"
#endif

namespace {

constexpr const wchar_t* helper_name = L"slidebridge-check-jvs.exe";
constexpr double live_frame_s = 1.0 / 30;
constexpr double plain_step_s = 0.05;
constexpr double led_step_s = 0.04;
constexpr std::size_t touch_order_length = 8;

const char usage_text[] =
    "usage: slidebridge-check [options]\n"
    "Checks the controller and the slidebridge DLLs the way the game uses them.\n"
    "\n"
    "  --variant 1|2     load this variant's DLLs (default: the variant the controller speaks)\n"
    "  --dir DIR         folder of the DLLs (default: the folder of this program)\n"
    "  --x86-dir DIR     folder of slidebridge-vN-x86.dll (default: --dir)\n"
    "  --x64-dir DIR     folder of slidebridge-vN-x64.dll (default: --dir); slidebridge-check-jvs.exe\n"
    "                    is looked for beside this program first, then there\n"
    "  --once            print one plain snapshot and exit (0: all well, 1: a problem)\n"
    "  --snapshots N     print N plain snapshots and exit\n"
    "  --seconds S       how long each plain snapshot watches (default 2)\n"
    "  --led-test        plain mode: run the LED test during the first snapshot\n"
    "  --ascii           live view without block characters\n"
    "  --demo-coins[=S]  demo only: press the coin key every S seconds (default 3)\n"
    "  --report FILE     write a report for a help request to FILE when it ends\n"
    "  --version         show the versions of this tool, the DLLs and libusb\n"
    "\n"
    "In a console it shows a live view until q (l runs the LED test, r writes the\n"
    "report); with its output going to a pipe or a file it prints 3 plain snapshots.\n"
    "Exit status: 0 when all is well, 1 when it found a problem, 2 for a wrong option.\n";

constexpr const wchar_t* default_report_name = L"slidebridge-check-report.txt";

struct options {
    int variant = 0;  // 0: the one the controller speaks
    std::wstring dir;
    std::wstring x86_dir;
    std::wstring x64_dir;
    int snapshots = 0;  // 0: live view in a console, 3 plain snapshots otherwise
    double seconds = 2;
    bool led_test = false;
    bool ascii = false;
    double demo_coin_s = 0;  // 0: off
    std::wstring report;     // --report FILE
    bool version = false;
};

// ---- Process-wide state ------------------------------------------------------
//
// The slider callback (library's slider thread), the two pipe readers and the
// main thread meet in `facts` under `state_lock`. The DLLs are never called
// with the lock held: a DLL that logs may wait on a full pipe whose reader
// needs the lock.

std::mutex state_lock;
check::snapshot facts;
std::array<std::uint8_t, check::cell_count> previous_pressures{};
std::array<int, touch_order_length> touch_ring{};
std::size_t touch_count = 0;
std::uint64_t slider_change_total = 0;
std::uint64_t jvs_change_total = 0;
check::rate_window rates;

std::atomic<bool> quit_requested{false};
std::atomic<bool> quitting{false};
HANDLE tool_output = nullptr;  // the standard output the tool was started with
LARGE_INTEGER clock_frequency;
LARGE_INTEGER clock_start;

host::chuni_io x86_io;
PROCESS_INFORMATION helper{};
HANDLE helper_input = nullptr;  // our end of the helper's standard input; closing it ends the helper
// The two pipe readers write into `facts`: main waits for both before it returns.
HANDLE helper_reader = nullptr;
HANDLE x86_log_reader = nullptr;

double seconds_since_start() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - clock_start.QuadPart) / static_cast<double>(clock_frequency.QuadPart);
}

std::string narrow(const std::wstring& text) { return check::utf8(text); }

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

bool file_exists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An absolute folder with a trailing backslash.
std::wstring full_folder(const std::wstring& folder) {
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr);
    std::wstring result = length == 0 || length >= MAX_PATH ? folder : std::wstring(full, length);
    if (!result.empty() && result.back() != L'\\' && result.back() != L'/') result += L'\\';
    return result;
}

// The JVS helper: beside this program, else in the x64 DLL's folder.
std::wstring find_helper(const std::wstring& tool_folder, const std::wstring& x64_folder) {
    std::wstring beside = tool_folder + helper_name;
    return file_exists(beside) ? beside : x64_folder + helper_name;
}

std::wstring without_trailing_slash(std::wstring folder) {
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

// ---- Options -----------------------------------------------------------------

bool parse_number(const std::wstring& text, double& value) {
    wchar_t* end = nullptr;
    value = std::wcstod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == L'\0' && std::isfinite(value);
}

// Returns an error text, or an empty one.
std::string parse_options(int count, wchar_t** words, options& parsed, bool& help) {
    for (int index = 1; index < count; ++index) {
        std::wstring word = words[index];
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
            if (!value(text) || (text != L"1" && text != L"2")) return "--variant takes 1 or 2";
            parsed.variant = text == L"1" ? 1 : 2;
        } else if (word == L"--dir") {
            if (!value(parsed.dir)) return "--dir takes a folder";
        } else if (word == L"--x86-dir") {
            if (!value(parsed.x86_dir)) return "--x86-dir takes a folder";
        } else if (word == L"--x64-dir") {
            if (!value(parsed.x64_dir)) return "--x64-dir takes a folder";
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
        } else {
            return "unknown option " + narrow(word);
        }
    }
    return {};
}

// ---- Device side: the slider callback and the x86 DLL's log ------------------

void on_slider(const std::uint8_t* pressures) {
    std::lock_guard guard(state_lock);
    ++facts.slider_callback_total;
    if (std::memcmp(pressures, previous_pressures.data(), check::cell_count) != 0) {
        ++slider_change_total;
        for (int cell = 0; cell < check::cell_count; ++cell)
            if (pressures[cell] != 0 && previous_pressures[cell] == 0)
                touch_ring[touch_count++ % touch_order_length] = cell;
        std::memcpy(previous_pressures.data(), pressures, check::cell_count);
    }
    for (int cell = 0; cell < check::cell_count; ++cell)
        if (pressures[cell] != 0) facts.cells_seen |= 1u << cell;
}

// Reads lines from a pipe and hands each to `take`, until the pipe closes.
template <typename Take>
void read_lines(HANDLE pipe, Take take) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        pending.append(buffer, got);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            take(std::string_view(pending).substr(start, end - start));
        pending.erase(0, start);
    }
    if (!pending.empty()) take(pending);
}

DWORD WINAPI read_x86_log(void* pipe) {
    read_lines(static_cast<HANDLE>(pipe), [](std::string_view line) {
        std::lock_guard guard(state_lock);
        check::add_log_line(facts.log, "x86", line);
    });
    return 0;
}

// Loads the x86 DLL as the host does and starts the slider. Its records go
// to `log_pipe` from the moment it is attached.
void start_device_side(const std::wstring& folder, HANDLE log_pipe) {
    std::wstring name = L"slidebridge-v" + std::to_wstring(facts.variant) + L"-x86.dll";
    {
        std::lock_guard guard(state_lock);
        facts.x86.dll_name = narrow(name);
        facts.x86.folder = narrow(folder);
    }
    if (!file_exists(folder + name)) {
        std::lock_guard guard(state_lock);
        facts.x86.status = check::side_status::missing;
        return;
    }
    // Warnings about SLIDEBRIDGE_LOG go to standard error while the DLL is
    // attached: catch them with its records.
    HANDLE error_output = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, log_pipe);
    std::string error;
    x86_io = host::load_chuni_io(folder + name, error);
    SetStdHandle(STD_ERROR_HANDLE, error_output);
    if (x86_io.module == nullptr) {
        std::lock_guard guard(state_lock);
        facts.x86.status = check::side_status::load_failed;
        facts.x86.load_error = error;
        return;
    }
    std::uint16_t api_version = x86_io.get_api_version();
    {
        std::lock_guard guard(state_lock);
        facts.x86.status = check::side_status::running;
        facts.x86.api_version = api_version;
    }
    std::int32_t status = x86_io.slider_init();
    x86_io.led_init();
    x86_io.slider_start(on_slider);
    std::lock_guard guard(state_lock);
    facts.x86.init_result = status;
}

// ---- JVS side: the 64-bit helper ---------------------------------------------

void take_helper_line(std::string_view line) {
    check::jvs_line parsed = check::parse_jvs_line(line);
    std::lock_guard guard(state_lock);
    switch (parsed.kind) {
    case check::jvs_line::loaded:
        facts.x64.status = check::side_status::running;
        facts.x64.api_version = parsed.api_version;
        break;
    case check::jvs_line::init:
        facts.x64.init_result = parsed.status;
        break;
    case check::jvs_line::load_failed:
        facts.x64.status = check::side_status::load_failed;
        facts.x64.load_error = parsed.reason;
        break;
    case check::jvs_line::state:
        facts.jvs_seen = true;
        facts.jvs = parsed.jvs;
        facts.jvs_poll_total = parsed.jvs.polls;
        jvs_change_total = parsed.jvs.changes;
        facts.beams_seen |= parsed.jvs.beams;
        facts.buttons_seen |= parsed.jvs.buttons;
        break;
    case check::jvs_line::not_protocol:
        check::add_log_line(facts.log, "x64", line);
        break;
    }
}

DWORD WINAPI read_helper_output(void* pipe) {
    read_lines(static_cast<HANDLE>(pipe), take_helper_line);
    // The pipe closes when the helper ends; that is news unless we ended it.
    WaitForSingleObject(helper.hProcess, 2000);
    DWORD code = 0;
    GetExitCodeProcess(helper.hProcess, &code);
    if (!quitting.load()) {
        std::lock_guard guard(state_lock);
        if (facts.x64.status == check::side_status::running || facts.x64.status == check::side_status::not_started) {
            facts.x64.status = check::side_status::ended;
            facts.x64.exit_code = code;
        }
    }
    return 0;
}

std::wstring quoted_argument(const std::wstring& text) { return L"\"" + text + L"\""; }

// The 64-bit helper could not be started; `code` is the OS error.
void jvs_start_failed(DWORD code) {
    std::lock_guard guard(state_lock);
    facts.x64.status = check::side_status::load_failed;
    facts.x64.load_error = "could not start (os error " + std::to_string(code) + ")" +
                           (code == ERROR_EXE_MACHINE_TYPE_MISMATCH || code == ERROR_BAD_EXE_FORMAT
                                ? ": the game's JVS side needs a 64-bit Windows"
                                : "");
}

void start_jvs_side(const std::wstring& folder, const std::wstring& tool_folder) {
    std::wstring name = L"slidebridge-v" + std::to_wstring(facts.variant) + L"-x64.dll";
    std::wstring helper_path = find_helper(tool_folder, folder);
    {
        std::lock_guard guard(state_lock);
        facts.x64.dll_name = narrow(name);
        facts.x64.folder = narrow(folder);
        facts.x64.helper_name = narrow(helper_name);
        if (!file_exists(folder + name)) {
            facts.x64.status = check::side_status::missing;
            return;
        }
        if (!file_exists(helper_path)) {
            facts.x64.status = check::side_status::missing;
            facts.x64.helper_missing = true;
            return;
        }
    }

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output_read = nullptr, output_write = nullptr, input_read = nullptr;
    if (!CreatePipe(&output_read, &output_write, &inherit, 1 << 16)) return jvs_start_failed(GetLastError());
    if (!CreatePipe(&input_read, &helper_input, &inherit, 0)) {
        DWORD pipe_error = GetLastError();
        CloseHandle(output_read);
        CloseHandle(output_write);
        helper_input = nullptr;
        return jvs_start_failed(pipe_error);
    }
    SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(helper_input, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read;
    startup.hStdOutput = output_write;
    startup.hStdError = output_write;
    std::wstring command = quoted_argument(helper_path) + L" --variant " + std::to_wstring(facts.variant) +
                           L" --dir " + quoted_argument(without_trailing_slash(folder));

    // The helper goes when this process goes, however it ends.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    BOOL started = CreateProcessW(helper_path.c_str(), command.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &helper);
    DWORD start_error = GetLastError();
    CloseHandle(output_write);
    CloseHandle(input_read);
    if (!started) {
        CloseHandle(output_read);
        return jvs_start_failed(start_error);
    }
    if (job != nullptr) AssignProcessToJobObject(job, helper.hProcess);
    // Without a reader the helper would block once its pipe is full.
    HANDLE reader = CreateThread(nullptr, 0, read_helper_output, output_read, 0, nullptr);
    if (reader == nullptr) {
        DWORD thread_error = GetLastError();
        TerminateProcess(helper.hProcess, 1);
        CloseHandle(output_read);
        return jvs_start_failed(thread_error);
    }
    helper_reader = reader;
    ResumeThread(helper.hThread);
}

// Ends the helper and waits for its reader, whose pipe closes with it.
void stop_jvs_side() {
    quitting.store(true);
    if (helper_input != nullptr) CloseHandle(helper_input);
    helper_input = nullptr;
    if (helper.hProcess != nullptr && WaitForSingleObject(helper.hProcess, 2000) != WAIT_OBJECT_0)
        TerminateProcess(helper.hProcess, 1);
    if (helper_reader != nullptr) {
        WaitForSingleObject(helper_reader, INFINITE);
        CloseHandle(helper_reader);
        helper_reader = nullptr;
    }
}

// Points the x86 DLL's records at NUL and closes the pipe's write end, so
// the reader drains what is left, reads the end of the pipe and returns.
void stop_x86_log(HANDLE log_write) {
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, nul != INVALID_HANDLE_VALUE ? nul : nullptr);
    CloseHandle(log_write);
    WaitForSingleObject(x86_log_reader, INFINITE);
    CloseHandle(x86_log_reader);
    x86_log_reader = nullptr;
}

// ---- LED test and demo coins -----------------------------------------------

// A white light walks along the 31 slider lights, then each board lights up
// in turn, then everything goes dark. Driven by the main loop.
struct led_test_run {
    bool running = false;
    double started_s = 0;
    int step = -1;
    unsigned failures_before = 0;  // LED failure records before the test
} led_test;

constexpr int slider_lights = 31;
constexpr int board_steps = 12;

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

void start_led_test(double now_s) {
    if (led_test.running) return;
    std::lock_guard guard(state_lock);
    led_test = {true, now_s, -1, facts.log.led_failures};
}

void show_led_test(std::string text) {
    std::lock_guard guard(state_lock);
    facts.led_test = std::move(text);
}

// Advances a running LED test to the current time.
void step_led_test(double now_s) {
    if (!led_test.running) return;
    // The DLL sends nothing while it has no controller open.
    bool opened = false;
    {
        std::lock_guard guard(state_lock);
        opened = facts.x86.init_result && *facts.x86.init_result == 0;
    }
    if (x86_io.module == nullptr || !opened) {
        led_test.running = false;
        show_led_test(x86_io.module == nullptr
                          ? "LED test: nothing was sent: the device side is not running"
                          : "LED test: nothing was sent: the device side did not open the controller");
        return;
    }
    int step = static_cast<int>((now_s - led_test.started_s) / led_step_s);
    constexpr int last_step = slider_lights + 2 * board_steps;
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
            std::lock_guard guard(state_lock);
            failures = facts.log.led_failures - led_test.failures_before;
            facts.led_failures = failures;
            records_hidden = facts.error_records_hidden;
        }
        if (records_hidden)
            show_led_test("LED test done, but SLIDEBRIDGE_LOG hides the error records, so failed packets cannot be "
                          "counted: only the lights themselves show whether it worked");
        else
            show_led_test(failures == 0 ? "LED test done: every packet was taken; the light walked along the slider, "
                                          "then board 0 and board 1 lit up"
                                        : "LED test done, but " + std::to_string(failures) +
                                              " LED packets failed (see the log): the lights may not have shown it all");
    }
    else if (led_test.step < slider_lights)
        show_led_test("LED test: slider light " + std::to_string(led_test.step + 1) + " of 31");
    else
        show_led_test(led_test.step < slider_lights + board_steps ? "LED test: board 0" : "LED test: board 1");
}

// Demo only: a coin-key tap through the keyboard input, as a player's key
// press would arrive. Down and up at once: the key reads pressed once.
void press_coin_key(std::uint32_t virtual_key) {
    INPUT inputs[2] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = static_cast<WORD>(virtual_key);
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

struct coin_demo {
    double interval_s = 0;
    double next_s = 1;
} coins;

void step_coin_demo(double now_s) {
    if (coins.interval_s <= 0 || now_s < coins.next_s) return;
    std::uint32_t key = 0;
    {
        std::lock_guard guard(state_lock);
        // A tap before the JVS side has read the key once may go unseen.
        if (facts.jvs_poll_total == 0) return;
        key = facts.keys.coin;
        ++facts.demo_coins;
    }
    coins.next_s = now_s + coins.interval_s;
    press_coin_key(key);
}

// ---- Snapshots ----------------------------------------------------------------

void sample_rates(double now_s) {
    std::lock_guard guard(state_lock);
    check::add_sample(rates, now_s,
                      {facts.slider_callback_total, slider_change_total, facts.jvs_poll_total, jvs_change_total});
}

check::snapshot take_snapshot(double now_s) {
    std::lock_guard guard(state_lock);
    check::snapshot copy = facts;
    copy.elapsed_s = now_s;
    copy.pressures = previous_pressures;
    std::size_t kept = std::min(touch_count, touch_order_length);
    for (std::size_t index = touch_count - kept; index < touch_count; ++index)
        copy.touch_order.push_back(touch_ring[index % touch_order_length]);
    copy.rates = check::current_rates(rates);
    return copy;
}

void start_window() {
    std::lock_guard guard(state_lock);
    facts.cells_seen = 0;
    for (int cell = 0; cell < check::cell_count; ++cell)
        if (previous_pressures[cell] != 0) facts.cells_seen |= 1u << cell;
    facts.beams_seen = facts.jvs.beams;
    facts.buttons_seen = facts.jvs.buttons;
    facts.coins_at_window_start = facts.jvs.coins;
}

std::string write_report(const std::wstring& path, const check::snapshot& view, const std::wstring& tool_folder);

void run_live_view(bool unicode, const std::wstring& report_path, const std::wstring& tool_folder) {
    double next_frame_s = 0;
    while (!quit_requested.load()) {
        double now_s = seconds_since_start();
        DWORD wait_ms = next_frame_s > now_s ? static_cast<DWORD>((next_frame_s - now_s) * 1000) : 0;
        wchar_t key = check::read_key(wait_ms);
        if (key == L'q' || key == L'Q' || key == 27 || key == 3) break;
        now_s = seconds_since_start();
        if (key == L'l' || key == L'L') start_led_test(now_s);
        if (key == L'r' || key == L'R') {
            std::string done = write_report(report_path, take_snapshot(now_s), tool_folder);
            std::lock_guard guard(state_lock);
            facts.report_note = std::move(done);
        }
        if (now_s < next_frame_s) continue;
        next_frame_s = now_s + live_frame_s;

        step_led_test(now_s);
        step_coin_demo(now_s);
        sample_rates(now_s);
        check::snapshot view = take_snapshot(now_s);
        unsigned width = 0, height = 0;
        check::terminal_size(width, height);
        // One column spare: a line that fills the last column would wrap.
        check::draw_terminal(check::render_live(view, width > 1 ? width - 1 : width, height, unicode));
    }
}

// Returns true when no snapshot found a problem.
bool run_plain(const options& chosen, int total) {
    bool all_well = true;
    for (int index = 1; index <= total && !quit_requested.load(); ++index) {
        start_window();
        double window_start_s = seconds_since_start();
        if (index == 1 && chosen.led_test) start_led_test(window_start_s);
        double now_s = window_start_s;
        while (now_s - window_start_s < chosen.seconds && !quit_requested.load()) {
            // Outputs first: a coin tap then has a step's time to come back
            // from the JVS side before the snapshot.
            step_led_test(now_s);
            step_coin_demo(now_s);
            Sleep(static_cast<DWORD>(plain_step_s * 1000));
            now_s = seconds_since_start();
            sample_rates(now_s);
        }
        check::snapshot view = take_snapshot(now_s);
        view.window_s = now_s - window_start_s;
        if (!check::all_well(check::advise(view))) all_well = false;
        write_output(check::render_plain(view, index, total));
    }
    return all_well && !quit_requested.load();
}

BOOL WINAPI on_console_control(DWORD) {
    quit_requested.store(true);
    return TRUE;
}

// The key's name on this keyboard, empty when the code maps to no key.
std::string key_name(std::uint32_t virtual_key) {
    if (virtual_key == 0 || virtual_key > 0xFF) return {};
    UINT scan = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC_EX);
    if (scan == 0) return {};
    LONG parameter = static_cast<LONG>((scan & 0xFF) << 16);
    if ((scan & 0xFF00) == 0xE000) parameter |= 1 << 24;  // an extended key
    wchar_t name[64];
    int length = GetKeyNameTextW(parameter, name, 64);
    return length > 0 ? narrow(std::wstring(name, static_cast<std::size_t>(length))) : std::string();
}

void read_key_bindings() {
    std::lock_guard guard(state_lock);
    // The same file, section, keys and defaults as the JVS DLL.
    const check::key_bindings defaults;
    facts.keys.test = GetPrivateProfileIntA("io3", "test", defaults.test, ".\\segatools.ini");
    facts.keys.service = GetPrivateProfileIntA("io3", "service", defaults.service, ".\\segatools.ini");
    facts.keys.coin = GetPrivateProfileIntA("io3", "coin", defaults.coin, ".\\segatools.ini");
    facts.keys.from_file = file_exists(L".\\segatools.ini");
    facts.keys.test_name = key_name(facts.keys.test);
    facts.keys.service_name = key_name(facts.keys.service);
    facts.keys.coin_name = key_name(facts.keys.coin);
}

// Both DLLs read SLIDEBRIDGE_LOG when they are attached; "info" shows the
// input thread's start too, unless the player set a value of their own.
void choose_log_filter() {
    SetLastError(ERROR_SUCCESS);
    DWORD needed = GetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", nullptr, 0);
    if (needed == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        SetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", L"info");
        facts.log_filter = "info";
        return;
    }
    std::wstring value(needed, L'\0');
    DWORD length = needed == 0 ? 0 : GetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", value.data(), needed);
    value.resize(length < needed ? length : 0);
    facts.log_filter = narrow(value);
    facts.log_filter_set = true;
    facts.error_records_hidden = !check::shows_error_records(facts.log_filter);
}

// The DLLs, the helper and libusb as they were found, with their versions.
void list_files(const std::wstring& x86_folder, const std::wstring& x64_folder, const std::wstring& tool_folder,
                int variant) {
    std::wstring v = std::to_wstring(variant);
    std::wstring helper_path = find_helper(tool_folder, x64_folder);
    const std::wstring paths[] = {
        x86_folder + L"slidebridge-v" + v + L"-x86.dll", x64_folder + L"slidebridge-v" + v + L"-x64.dll",
        helper_path, x86_folder + L"libusb-1.0.dll"};
    for (const std::wstring& path : paths)
        facts.files.push_back({narrow(path), file_exists(path) ? check::file_version(path) : "missing"});
    facts.x86.version = facts.files[0].version;
    facts.x64.version = facts.files[1].version;
}

std::string local_time() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

// Writes the report file; returns a line for the player.
std::string write_report(const std::wstring& path, const check::snapshot& view, const std::wstring& tool_folder) {
    check::report_context context{check::windows_version(), narrow(tool_folder), narrow(GetCommandLineW()),
                                  local_time()};
    std::string text = check::render_report(view, context);
    std::wstring full = full_folder(path);
    full.pop_back();  // full_folder adds a backslash
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "could not write the report " + narrow(full) + " (os error " + std::to_string(GetLastError()) + ")";
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    DWORD error = GetLastError();
    CloseHandle(file);
    return ok ? "report written to " + narrow(full)
              : "could not write the report " + narrow(full) + " (os error " + std::to_string(error) + ")";
}

// --version: this tool, the DLLs of both variants, the helper and libusb.
void print_versions(const std::wstring& x86_folder, const std::wstring& x64_folder,
                    const std::wstring& tool_folder) {
    std::string text = "slidebridge-check " + std::string(SLIDEBRIDGE_VERSION) + "\n";
    std::wstring helper_path = find_helper(tool_folder, x64_folder);
    const std::wstring paths[] = {x86_folder + L"slidebridge-v1-x86.dll", x86_folder + L"slidebridge-v2-x86.dll",
                                  x64_folder + L"slidebridge-v1-x64.dll", x64_folder + L"slidebridge-v2-x64.dll",
                                  helper_path};
    for (const std::wstring& path : paths)
        text += narrow(path) + "  " + (file_exists(path) ? check::file_version(path) : "missing") + "\n";
    std::wstring libusb = x86_folder + L"libusb-1.0.dll";
    std::string libusb_version = check::libusb_version(x86_folder);
    text += narrow(libusb) + "  " + (file_exists(libusb) ? check::file_version(libusb) : "missing") +
            ", libusb_get_version " + (libusb_version.empty() ? "unavailable" : libusb_version) + "\n";
    write_output(text);
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    options chosen;
    bool help = false;
    tool_output = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string error = words ? parse_options(count, words, chosen, help) : "cannot read the command line";
    if (!error.empty()) {
        write_output("slidebridge-check: " + error + "\n\n" + usage_text);
        return 2;
    }
    if (help) {
        write_output(usage_text);
        return 0;
    }

    std::wstring tool_folder = host::program_folder();
    std::wstring dll_folder = chosen.dir.empty() ? tool_folder : full_folder(chosen.dir);
    std::wstring x86_folder = chosen.x86_dir.empty() ? dll_folder : full_folder(chosen.x86_dir);
    std::wstring x64_folder = chosen.x64_dir.empty() ? dll_folder : full_folder(chosen.x64_dir);
    if (chosen.version) {
        print_versions(x86_folder, x64_folder, tool_folder);
        return 0;
    }

    QueryPerformanceFrequency(&clock_frequency);
    QueryPerformanceCounter(&clock_start);
    SetConsoleCtrlHandler(on_console_control, TRUE);
    bool live = chosen.snapshots == 0 && check::is_console(tool_output);
    int snapshots = chosen.snapshots == 0 ? 3 : chosen.snapshots;

    // The controller first, with no DLL loaded: its report length tells
    // which pair of DLLs fits, and what keeps it from being opened.
    facts.tool_version = SLIDEBRIDGE_VERSION;
    facts.probe = check::probe_controller(x86_folder);
    int detected = check::detected_variant(facts.probe);
    facts.forced_variant = chosen.variant;
    facts.variant = chosen.variant != 0 ? chosen.variant : detected != 0 ? detected : 1;
    choose_log_filter();
    coins.interval_s = chosen.demo_coin_s;
    read_key_bindings();
    list_files(x86_folder, x64_folder, tool_folder, facts.variant);

    // The x86 DLL's records: its standard output becomes a pipe for good,
    // since it looks the handle up for every record.
    HANDLE log_read = nullptr, log_write = nullptr;
    if (CreatePipe(&log_read, &log_write, nullptr, 1 << 16))
        x86_log_reader = CreateThread(nullptr, 0, read_x86_log, log_read, 0, nullptr);
    if (x86_log_reader == nullptr) {
        // Records would block every library thread once a pipe nobody
        // reads is full.
        write_output("slidebridge-check: cannot collect the library's records (os error " +
                     std::to_string(GetLastError()) + ")\n");
        return 1;
    }
    SetStdHandle(STD_OUTPUT_HANDLE, log_write);

    // Device side first, as the game starts it: its input thread then
    // creates the shared input block with the variant's size.
    start_device_side(x86_folder, log_write);
    start_jvs_side(x64_folder, tool_folder);

    std::wstring report_path = chosen.report.empty() ? default_report_name : chosen.report;
    bool all_well = true;
    // Keys come from the console even when standard input is redirected.
    HANDLE keys = GetStdHandle(STD_INPUT_HANDLE);
    DWORD input_mode = 0;
    if (live && !GetConsoleMode(keys, &input_mode))
        keys = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (live && check::enter_terminal(tool_output, keys)) {
        run_live_view(!chosen.ascii, report_path, tool_folder);
        check::leave_terminal();
        // Something to copy: the last state, in plain text, on the normal screen.
        check::snapshot last = take_snapshot(seconds_since_start());
        all_well = check::all_well(check::advise(last));
        // A line end first: the console may leave the cursor inside a line.
        write_output("\n" + check::render_plain(last, 1, 1));
    } else {
        all_well = run_plain(chosen, snapshots);
    }
    if (!chosen.report.empty()) {
        check::snapshot last = take_snapshot(seconds_since_start());
        write_output(write_report(report_path, last, tool_folder) + "\n");
    }

    stop_jvs_side();
    if (x86_io.module != nullptr) x86_io.slider_stop();
    stop_x86_log(log_write);
    // The input thread runs until the process ends; the DLL stays loaded.
    return all_well ? 0 : 1;
}
