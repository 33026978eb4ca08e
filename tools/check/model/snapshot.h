// What slidebridge-check knows at one moment: the facts the advice and the
// screens are made from, gathered by the tool's Windows side.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backends/variants.h"
#include "ini_rules.h"
#include "jvs_protocol.h"
#include "lib/coin.h"
#include "log_history.h"
#include "probe_facts.h"
#include "rates.h"
#include "tool_variants.h"

namespace check {

inline constexpr int cell_count = 32;
inline constexpr int beam_count = 6;
inline constexpr std::uint16_t expected_api_version = 0x0102;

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
    std::string built_as;               // the file name its version resource gives, empty without one
    std::string held_back;              // not_started: why the tool did not load the DLL
};

// The JVS side's keys as the x64 DLL reads them (the library's defaults
// where .\segatools.ini sets none). The file is the one in the current
// folder, which the helper shares: the game's folder with --game.
struct key_bindings {
    std::uint32_t test = static_cast<std::uint32_t>(slidebridge::default_key_bindings.test);
    std::uint32_t service = static_cast<std::uint32_t>(slidebridge::default_key_bindings.service);
    std::uint32_t coin = static_cast<std::uint32_t>(slidebridge::default_key_bindings.coin);
    std::string ini_path;    // the full path .\segatools.ini stands for
    bool ini_found = false;  // that file exists
    bool io3_found = false;  // and has an [io3] section
    // The values as written in [io3], empty where the key is missing.
    std::string test_text;
    std::string service_text;
    std::string coin_text;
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
    std::string built_as;  // the original file name in its version resource, empty without one
};

// Why a file could not be written where it belongs, as far as the OS error
// tells.
enum class file_fault {
    held,           // another program has it open
    denied,         // Windows does not let this user change it
    disk_full,
    folder_in_way,  // a folder has the file's name
    other,
};

// A file --install could not put in place; the one there, if any, is unchanged.
struct install_failure {
    std::string file;        // "slidebridge-v1-x64.dll"
    bool replacing = false;  // a file of that name was there
    file_fault fault = file_fault::other;
    std::string error;  // the OS's text
};

// The shared memory's folder and file as the library finds them in the
// temporary folder, and what stands in the way of its file.
struct block_facts {
    enum fault_t {
        none,            // nothing in the way that the tool can see
        temp_is_file,    // the temporary folder is a file
        folder_is_file,  // the shared memory's folder is a file
        file_is_folder,  // its file is a folder
        file_held,       // another program has its file open
        file_denied,     // Windows does not let this user open its file
        file_failed,     // opening it failed otherwise: error
    } fault = none;
    std::string temp_folder;  // the temporary folder, without a trailing backslash
    std::string folder;       // the shared memory's folder, with one
    std::string file_name;    // its file's name, in that folder
    std::string error;        // the OS's text for file_failed
};

// What --install did in this run.
struct install_facts {
    bool requested = false;          // --install: this run copied the files into the game's folder
    std::vector<std::string> lines;  // what it copied and replaced, a line each
    bool refused = false;            // it copied nothing: its files came with the simulated controller
    std::vector<install_failure> failures;
    std::string missing;  // the source it did not find, so that it copied nothing
};

// A value of the game's segatools.ini that names a DLL, and what that file is.
struct ini_dll {
    ini_value setting;  // the section, key and value as written, and its line
    std::string path;   // the file the host loads for it
    enum kind_t {
        missing,      // there is no such file
        slidebridge,  // a slidebridge DLL: its version information gives variant and size
        other_dll,    // a Windows DLL that is not slidebridge's: its header gives the size
        not_a_dll,    // a file that is no Windows DLL of either size
    } kind = missing;
    int variant = 0;
    slidebridge::word_size size = slidebridge::word_size::x86;
};

// The folders the game loads from, as the tool found them.
struct folder_facts {
    std::string game;  // --game or --install: the game's folder, checked as the game uses it
    std::string release;  // the tool's own folder, with the release's files that the i key copies
    // slidebridge-*.dll files in the game's folder beside the two checked.
    std::vector<std::string> other_dlls;
    // The libusb-1.0.dll the x86 DLL loaded (the probe's while the DLL has
    // loaded none), and the one the game loads: the one beside the x86 DLL.
    std::string libusb_loaded;
    std::string libusb_beside;
    bool libusb_elsewhere = false;  // the loaded one is not the one beside the x86 DLL
    bool holds_slidebridge = false;  // it holds files that slidebridge put there: u in the live view goes back
    // The game's segatools.ini as the host reads it: read (with a game
    // folder and an ini only), or why not; its values that name a DLL.
    bool ini_read = false;
    std::string ini_error;
    std::vector<ini_dll> ini_dlls;
};

// What the DLLs delivered: the device side from the slider callback, the
// JVS side from the helper, and the rates of both.
struct input_facts {
    std::array<std::uint8_t, cell_count> pressures{};  // the latest callback's array
    std::uint32_t cells_seen = 0;                      // bit c: cell c was non-zero in the window
    std::vector<int> touch_order;                      // cells in the order their touches began, newest last

    bool jvs_seen = false;  // a state line has arrived
    jvs_state jvs;
    std::uint8_t beams_seen = 0;    // in the window
    std::uint8_t buttons_seen = 0;  // in the window
    std::uint16_t coins_at_window_start = 0;

    std::array<double, rate_kinds> rates{};
    std::uint64_t slider_callback_total = 0;
    std::uint64_t jvs_poll_total = 0;
};

// Grouped by concern: a new fact joins its group.
struct snapshot {
    std::string tool_version;
    std::vector<file_facts> files;  // the DLLs and the helper, as far as they were found
    int variant = default_variant;  // the variant of the DLLs loaded
    int forced_variant = 0;         // --variant N, 0 when the tool chose by itself
    bool live = false;       // the live view, which probes again while it waits for the controller
    bool waiting = false;    // the live view is waiting for the controller; no DLL is loaded yet
    bool waiting_ended = false;  // the player quit the live view while it waited
    double elapsed_s = 0;  // since the tool started
    double window_s = 0;   // how long this snapshot watched (the live view: since the tool started)
    bool interrupted = false;  // Ctrl+C or a closed window ended it early
    bool go_back_asked = false;   // u once in the live view: the next u goes back
    bool go_back_chosen = false;  // u twice: the check ends, then the game's folder goes back
    bool wine = false;  // it runs under Wine: the Unix permissions decide who may write where

    probe_facts probe;
    folder_facts folder;
    install_facts install;
    block_facts block;

    side_facts x86;
    side_facts x64;
    input_facts inputs;

    log_history log;
    std::string log_filter;  // the SLIDEBRIDGE_LOG value both DLLs got, control characters escaped
    bool log_filter_set = false;     // the player set SLIDEBRIDGE_LOG (the tool sets "info" otherwise)
    bool error_records_hidden = false;  // that value lets no error record of the library through
    key_bindings keys;

    // What the player's keys and options did.
    std::string led_test;    // what the LED test is doing, empty when it never ran
    bool led_test_sent = false;  // the last LED test sent all its lights: the player is asked what they saw
    unsigned led_failures = 0;  // LED failure records while the last LED test ran
    std::string report_note;    // where the live view's r key wrote the report
    unsigned demo_coins = 0; // coin-key presses sent by --demo-coins
};

}  // namespace check
