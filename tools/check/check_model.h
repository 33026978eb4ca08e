// What slidebridge-check knows at one moment, and everything it derives from
// that without calling Windows: the JVS helper's line protocol, the history
// of the library's log records, rates, the advice for the player and the two
// text layouts (the live view and the plain snapshot).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace check {

inline constexpr int cell_count = 32;
inline constexpr int beam_count = 6;
inline constexpr std::uint16_t expected_api_version = 0x0102;

// ---- The JVS helper's lines -------------------------------------------------
//
// slidebridge-check-jvs.exe writes one line per event to its standard output,
// each beginning with "@jvs ". The x64 DLL writes its log records to the same
// output, so every other line there is the DLL's.

struct jvs_state {
    std::uint64_t polls = 0;    // chuni_io_jvs_poll calls made so far
    std::uint64_t changes = 0;  // polls whose two bytes or coin total differed from the poll before
    std::uint8_t buttons = 0;   // operator-button byte: bit 0 test, bit 1 service
    std::uint8_t beams = 0;     // beam byte: bits 0 to 5
    std::uint16_t coins = 0;    // the coin total
};

std::string format_jvs_loaded(std::uint16_t api_version);
std::string format_jvs_init(std::int32_t status);
std::string format_jvs_load_failed(std::string_view reason);
std::string format_jvs_state(const jvs_state& state);

struct jvs_line {
    enum kind_t { not_protocol, loaded, init, load_failed, state } kind = not_protocol;
    std::uint16_t api_version = 0;  // loaded
    std::int32_t status = 0;        // init
    std::string reason;             // load_failed
    jvs_state jvs;                  // state
};

// A line without its line end. A line that starts with "@jvs " but does not
// parse counts as not_protocol, so it is shown rather than lost.
jvs_line parse_jvs_line(std::string_view line);

// ---- Log records ------------------------------------------------------------

struct log_entry {
    std::string side;  // "x86" or "x64"
    std::string line;  // as the DLL wrote it, without the line end
    unsigned repeats = 1;
};

struct log_history {
    std::deque<log_entry> recent;        // newest last; a repeat of the newest line only counts up
    std::vector<std::string> distinct;   // every different line once, for the advice (capped)
    std::deque<log_entry> all;          // every line, for the report file (capped, oldest dropped)
    unsigned lines = 0;    // every line added
    unsigned records = 0;
    unsigned errors = 0;
    unsigned led_failures = 0;          // "Could not write ... LED data" records
};

// Adds one output line of a DLL. Empty lines are dropped.
void add_log_line(log_history& history, std::string_view side, std::string_view line);

// ---- Rates --------------------------------------------------------------------

enum rate_kind { slider_callbacks, slider_changes, jvs_polls, jvs_changes, rate_kinds };
using counters = std::array<std::uint64_t, rate_kinds>;

// Per-second rates over about the last second of samples.
struct rate_window {
    std::deque<std::pair<double, counters>> samples;  // (seconds, running totals)
};
void add_sample(rate_window& window, double seconds, const counters& totals);
std::array<double, rate_kinds> current_rates(const rate_window& window);

// ---- The controller probe ------------------------------------------------
//
// Before it loads the DLLs, the tool opens the controller itself through the
// libusb-1.0.dll that the x86 DLL will use, reads a few input reports and
// closes it again. The length of a report tells the variant.

inline constexpr int v1_report_length = 11;
inline constexpr int v2_report_length = 36;

struct probe_facts {
    enum outcome_t {
        not_run,       // nothing was probed
        no_libusb,     // libusb-1.0.dll could not be loaded: load_error, load_code
        bad_libusb,    // it lacks an entry point: load_error names it
        usb_failed,    // libusb_init or the device list failed: call, code
        none,          // no device with the controller's ids
        wrong_driver,  // opening or claiming gave NotSupported or NotFound: call, code
        held,          // opening or claiming gave Busy or Access: call, code
        open_failed,   // another error while opening or claiming: call, code
        silent,        // open and claimed, but no report arrived
        read_failed,   // the reads failed: call, code
        usable,        // reports arrived: report_length
    } outcome = not_run;
    std::string libusb_path;     // the libusb-1.0.dll used, or the one tried
    std::string libusb_version;  // "1.0.26.11724", empty when unknown
    std::string load_error;
    std::uint32_t load_code = 0;  // the OS error of the failed load
    int devices = 0;              // USB devices listed
    int controllers = 0;          // of them with the ids 1CCF:2333
    std::string call;             // the libusb call that failed
    int code = 0;                 // its result
    int reports = 0;              // reports read
    int report_length = 0;        // the length of the first report
    double waited_s = 0;          // how long the reads waited in all
};

// 1 or 2 for a report length of the two variants, else 0.
int variant_of_report(int length);
// 1 or 2 when the probe read reports of a known variant, else 0.
int detected_variant(const probe_facts& probe);
// One line on what the probe found ("variant 2 (36-byte reports)", ...).
std::string probe_summary(const probe_facts& probe);

// ---- The snapshot ---------------------------------------------------------

enum class side_status {
    not_started,  // not tried (yet)
    missing,      // the DLL (or the helper program) is not in the folder
    load_failed,  // LoadLibrary or an export failed, or the helper could not start
    running,      // loaded; its init result is in init_result
    ended,        // the helper ended on its own
};

struct side_facts {
    std::string dll_name;             // "slidebridge-v1-x86.dll"
    std::string folder;               // where the DLL was looked for
    std::string helper_name;          // x64 only: "slidebridge-check-jvs.exe"
    bool helper_missing = false;      // x64 only: the helper program was not found
    side_status status = side_status::not_started;
    std::string load_error;           // why loading or starting failed
    std::uint16_t api_version = 0;
    std::optional<std::int32_t> init_result;
    std::optional<unsigned> exit_code;  // x64 only, once the helper has ended
    std::string version;                // from the DLL's version resource, or why there is none
};

struct key_bindings {
    std::uint32_t test = 0x31;
    std::uint32_t service = 0x32;
    std::uint32_t coin = 0x33;
    bool from_file = false;  // .\segatools.ini exists in the current folder
    // The keys' names on this keyboard (Windows' key-name functions); empty
    // for a code that maps to no key.
    std::string test_name;
    std::string service_name;
    std::string coin_name;
};

// A file the tool used, with the version its version resource gives.
struct file_facts {
    std::string path;
    std::string version;  // "0.1.0+g1234567", or why there is none
};

struct snapshot {
    std::string tool_version;
    std::vector<file_facts> files;  // the DLLs and the helper, as far as they were found
    int variant = 1;         // the variant of the DLLs loaded
    int forced_variant = 0;  // --variant N, 0 when the tool chose by itself
    probe_facts probe;
    double elapsed_s = 0;  // since the tool started
    double window_s = 0;   // plain mode: how long this snapshot watched

    side_facts x86;
    side_facts x64;

    // Device side, from the slider callback.
    std::array<std::uint8_t, cell_count> pressures{};  // the latest callback's array
    std::uint32_t cells_seen = 0;                      // bit c: cell c was non-zero in the window
    std::vector<int> touch_order;                      // cells in the order their touches began, newest last

    // JVS side, from the helper.
    bool jvs_seen = false;  // a state line has arrived
    jvs_state jvs;
    std::uint8_t beams_seen = 0;    // in the window
    std::uint8_t buttons_seen = 0;  // in the window
    std::uint16_t coins_at_window_start = 0;

    std::array<double, rate_kinds> rates{};
    std::uint64_t slider_callback_total = 0;
    std::uint64_t jvs_poll_total = 0;

    log_history log;
    std::string log_filter;  // the SLIDEBRIDGE_LOG value both DLLs got
    bool log_filter_set = false;     // the player set SLIDEBRIDGE_LOG (the tool sets "info" otherwise)
    bool error_records_hidden = false;  // that value lets no error record of the library through
    key_bindings keys;
    std::string led_test;    // what the LED test is doing, empty when it never ran
    unsigned led_failures = 0;  // LED failure records while the last LED test ran
    std::string report_note;    // where the live view's r key wrote the report
    unsigned demo_coins = 0; // coin-key presses sent by --demo-coins
};

struct advice {
    std::vector<std::string> problems;  // something is wrong: plain mode exits non-zero
    std::vector<std::string> hints;     // nothing wrong, but worth a word
    std::vector<std::string> unchecked; // not seen working yet (only when there is no problem)
};

advice advise(const snapshot& facts);

// ok only when there is no problem and nothing is left unchecked.
bool all_well(const advice& notes);
// "ok", "FAILED" or "not checked yet: ...".
std::string status_line(const advice& notes);

// The live view: at most `height` lines, none wider than `width` columns.
// `unicode` shades the cells with block characters, otherwise with ASCII.
std::vector<std::string> render_live(const snapshot& facts, unsigned width, unsigned height, bool unicode);

// One plain snapshot (ASCII, lines ending in "\n"), number `index` of `total`.
std::string render_plain(const snapshot& facts, int index, int total);

// Narrower than this, the live view shows only a line asking for more room.
inline constexpr unsigned live_min_width = 74;

// What a help request needs beside the snapshot.
struct report_context {
    std::string windows_version;
    std::string tool_folder;
    std::string command_line;
    std::string written_at;  // local time, "2026-12-22 09:15:02"
};

// The report file: versions, Windows, folders and files, the probe, the last
// snapshot and every kept log record. Lines end in "\r\n".
std::string render_report(const snapshot& facts, const report_context& context);

// Whether SLIDEBRIDGE_LOG's value lets every error record of the library
// through (the library's own filter rules decide).
bool shows_error_records(std::string_view log_filter_value);

// Lines of at most `width` columns, broken at spaces.
std::vector<std::string> wrap_text(std::string_view text, unsigned width);

}  // namespace check
