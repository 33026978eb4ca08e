// Control API of the simulated TASOLLER, a test-only 32-bit libusb-1.0.dll.
//
// The DLL exports the libusb 1.0 entry points the library uses (undecorated
// names, __stdcall) and behaves like one TASOLLER (vendor 0x1CCF, product
// 0x2333, configuration 1, interface 0, interrupt IN endpoint 0x84, bulk OUT
// endpoint 0x03). A test program in the same process drives it through the
// plain C functions below, either by linking the DLL's import library or by
// resolving the same names at run time (sim_loader.h). Every function is thread-safe: the
// library's input thread may block in a read while the test thread scripts.
//
// Defaults (at load and after sim_reset):
//   libusb_init returns 0; the controller is attached; set_configuration and
//   claim_interface succeed; variant 1 (11-byte report) in static mode with a
//   report of zeros; 1000 reports per second; no scripted results; every
//   counter and record empty. SLIDEBRIDGE_SIM=player (or =pattern, =blinks) and
//   SLIDEBRIDGE_SIM_VARIANT=<variant number> in the environment at load change the mode
//   and variant defaults; sim_reset returns to the defaults read at load.
//   Open handles survive sim_reset unchanged (a handle killed by an unplug
//   stays dead), because the library keeps its handle for the whole process.
//
// Reports. Reports are due on a grid of 1/rate seconds, as an interrupt
// endpoint polled once per frame. An interrupt read on 0x84 waits for the
// first frame that falls due after it was posted, since the host controller
// polls the endpoint only at its frame slots: a read posted late, after a
// due frame nobody read, skips that frame and waits for the next slot, as it
// would on the bus. It copies
// min(length, report length) bytes, sets *transferred and returns 0; when
// the timeout passes first it returns LIBUSB_ERROR_TIMEOUT (-7) with 0 bytes.
// A report longer than the read is a partial read, as libusb on WinUSB makes
// it (every IN pipe has ALLOW_PARTIAL_READS): the read returns 0 with the
// bytes that fit, and the handle keeps the rest, which the next read on it
// returns at once (again as far as it fits) before any new report. There is
// no LIBUSB_ERROR_OVERFLOW. sim_reset and libusb_close drop kept bytes.
// Rate 0 sends nothing: every read times out (timeout 0 waits forever, as in
// libusb). A read that waits sleeps without spinning and wakes a little
// after the frame is due (by the host's timer slack, some tens of
// microseconds under Wine), so its report lands that much late; the grid
// does not drift.
// Each delivered report gets the next sequence number (1, 2, ...); its
// QueryPerformanceCounter time, its frame slot and the time that slot was
// due are kept for the last SIM_DELIVERY_HISTORY reports.
//
// Modes:
//   SIM_MODE_STATIC  every report is the one set by sim_set_report.
//   SIM_MODE_PATTERN report N (its sequence number) has touch item i set
//                    exactly when bit i of N is set: v1 touch bit i, v2
//                    pressure item i = 255. Every other byte is 0. Decode
//                    with sim_pattern_from_report or sim_pattern_from_cells.
//   SIM_MODE_PLAYER  the report of sim_player_report for the milliseconds
//                    since the mode was chosen (see there).
//   SIM_MODE_BLINKS  short presses: report N (its sequence number) carries
//                    one input when N is a multiple of sim_blink_spacing,
//                    none otherwise, so each input is on for exactly one
//                    report; the inputs take turns in the order beams 0 to
//                    5, test, service. No touch. See sim_blink_report.
//
// Scripted reads. sim_queue_read_result puts {result, transferred} in a
// queue; each later interrupt read takes the next entry at once instead of
// waiting: it copies the first `transferred` bytes (at most length and the
// report length) of the current report (static report, pattern of the last
// sequence delivered, player report for now), sets *transferred to that
// count and returns `result`. It consumes no sequence number. Bulk results
// are scripted the same way; a bulk transfer without a scripted entry
// returns 0 with every byte taken.
//
// Unplug. sim_set_attached(0) kills every open handle: from then on each
// transfer or call on it returns LIBUSB_ERROR_NO_DEVICE (-4) at once, also
// a read that is waiting (within about 1 ms). sim_set_attached(1) lets a new
// libusb_open_device_with_vid_pid succeed; the old handles stay dead.
//
// Enumeration. libusb_get_device_list lists the devices added with
// sim_add_device (in the order added), then the controller while it is
// attached; libusb_get_device_descriptor gives each its ids. libusb_open of
// the controller returns the result set by sim_set_open_result (0: a new
// handle); libusb_open of an added device returns its own open result (0
// makes it a second controller: its handles read the same report stream).
// libusb_open_device_with_vid_pid works as libusb's: it opens the first
// listed device with the ids and returns null when that open fails.
// Devices stay valid for the whole process; the list arrays are freed by
// libusb_free_device_list. libusb_get_version gives libusb 1.0.26.11724,
// the version of the libusb the package ships.
//
// Environment at load (sim_reset returns to these too):
//   SLIDEBRIDGE_SIM=player|pattern|blinks  the mode;
//   SLIDEBRIDGE_SIM_VARIANT=N        the variant, a number of the variant list;
//   SLIDEBRIDGE_SIM_REPORT_LENGTH=N  a static report of N zero bytes (1 to 128);
//   SLIDEBRIDGE_SIM_ATTACHED=0       no controller;
//   SLIDEBRIDGE_SIM_ATTACH_FILE=PATH no controller until the file PATH exists:
//                                    the next device list or open after a
//                                    test (of any process) creates it plugs
//                                    the controller in, as sim_set_attached(1);
//   SLIDEBRIDGE_SIM_HOLD_FILE=PATH   the controller is one device for every
//                                    process given this PATH, which WinUSB
//                                    opens for one process at a time: while
//                                    this process has a handle open it holds
//                                    PATH open with no sharing, and an open of
//                                    the controller in another process
//                                    returns LIBUSB_ERROR_ACCESS (-3), as
//                                    libusb on WinUSB does; the end of the
//                                    process lets go of it (PATH's folder
//                                    must exist);
//   SLIDEBRIDGE_SIM_INIT=CODE        sim_set_init_result(CODE);
//   SLIDEBRIDGE_SIM_OPEN=CODE        sim_set_open_result(CODE);
//   SLIDEBRIDGE_SIM_CLAIM=CODE       sim_set_claim_result(CODE);
//   SLIDEBRIDGE_SIM_BULK=CODE        every bulk transfer without a scripted
//                                    entry returns CODE with 0 bytes taken;
//   SLIDEBRIDGE_SIM_DEVICES=LIST     devices added before the controller,
//                                    "VVVV:PPPP[:CODE]" separated by spaces
//                                    (hex ids; CODE its open result, default
//                                    -12, LIBUSB_ERROR_NOT_SUPPORTED).
//
// Misuse. Calls that a real libusb would reject or crash on are counted by
// sim_misuse_count: a closed or unknown handle (result -4), an interrupt read
// on another endpoint than 0x84 or a bulk write to another endpoint than
// 0x03 (-5), a transfer without interface 0 claimed (-5), a null buffer with
// a positive length (-2), no free handle left in open (null).
//
// The controller has only configuration 1 and interface 0:
// set_configuration with another number and claim_interface with another
// number return LIBUSB_ERROR_NOT_FOUND (-5); release of an interface that is
// not claimed returns -5 too.
#pragma once

#ifdef __cplusplus
#include "variant_reports.h"
#endif

// The simulator's own build exports the control API through these
// declarations; every other program sees them plain.
#ifdef SIM_LIBUSB_EXPORTS
#define SIM_API __declspec(dllexport)
#else
#define SIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum sim_mode { SIM_MODE_STATIC = 0, SIM_MODE_PATTERN = 1, SIM_MODE_PLAYER = 2, SIM_MODE_BLINKS = 3 };

// Reports between two blinks of SIM_MODE_BLINKS: each of its eight inputs
// is on for one report in every 8 * sim_blink_spacing.
enum { sim_blink_spacing = 16 };

// Kinds of recorded libusb calls.
enum sim_call_kind {
    SIM_CALL_INIT = 1,
    SIM_CALL_OPEN = 2,
    SIM_CALL_SET_CONFIGURATION = 3,
    SIM_CALL_CLAIM = 4,
    SIM_CALL_RELEASE = 5,
    SIM_CALL_CLOSE = 6,
    SIM_CALL_INTERRUPT = 7,
    SIM_CALL_BULK = 8,
    SIM_CALL_GET_DEVICE_LIST = 9,
    SIM_CALL_OPEN_DEVICE = 10,  // libusb_open (SIM_CALL_OPEN is libusb_open_device_with_vid_pid)
    SIM_CALL_EXIT = 11,
};
#define SIM_MASK(kind) (1u << (kind))
#define SIM_MASK_ALL 0xFFFFFFFFu

#define SIM_REPORT_MAX 128          // longest report sim_set_report takes (two full-speed packets)
#define SIM_CALL_HISTORY 16384      // calls kept by the call record
#define SIM_BULK_HISTORY 256        // bulk packets kept
#define SIM_BULK_DATA_MAX 512       // bytes kept of each bulk packet
#define SIM_DELIVERY_HISTORY 8192   // delivery times kept
#define SIM_SCRIPT_MAX 256          // entries each result queue holds
#define SIM_DEVICE_MAX 16           // devices sim_add_device takes

// One recorded libusb call. Fields that a kind does not use are 0.
struct sim_call {
    int kind;               // sim_call_kind
    int handle;             // handle id (1, 2, ...); open: the new handle's id, 0 for null
    int endpoint;           // interrupt, bulk
    int length;             // interrupt, bulk: the length asked for
    unsigned timeout_ms;    // interrupt, bulk
    int number;             // set_configuration: configuration; claim, release: interface;
                            // close: interfaces still claimed at the close
    int result;             // the returned code (open: 0 for a handle, -4 for null)
    int transferred;        // interrupt, bulk: *transferred as returned
    unsigned short vendor;  // open, open device
    unsigned short product; // open, open device
    long long qpc;          // QueryPerformanceCounter at the call's start
};

// One recorded bulk packet.
struct sim_bulk_packet {
    unsigned long long index;  // 0 for the first bulk transfer after load or reset
    int handle;
    int endpoint;
    int length;                // the length the caller passed
    int result;
    int transferred;
    unsigned char data[SIM_BULK_DATA_MAX];  // the first min(length, SIM_BULK_DATA_MAX) bytes
};

// ---- Setting up ----------------------------------------------------------

// Back to the defaults above; see there for what survives.
SIM_API void sim_reset(void);

// The result of every later libusb_init.
SIM_API void sim_set_init_result(int code);

// 0 unplugs the controller (kills open handles), 1 plugs it in.
SIM_API void sim_set_attached(int attached);

// The result of every later libusb_open of the controller (0 = a handle).
// libusb_open_device_with_vid_pid then returns null, as libusb's does.
SIM_API void sim_set_open_result(int code);

// Adds a device before the controller in the device list, with these ids
// and this libusb_open result. Returns 0, or -1 when SIM_DEVICE_MAX are there.
SIM_API int sim_add_device(unsigned short vendor, unsigned short product, int open_result);

// The result of every later libusb_set_configuration / libusb_claim_interface
// (0 = behave normally).
SIM_API void sim_set_configuration_result(int code);
SIM_API void sim_set_claim_result(int code);

// A number of the variant list: the report length becomes the variant's
// (11 or 36) and the static report all zeros. Returns 0, or -1 for another
// number.
SIM_API int sim_set_variant(int variant);
SIM_API int sim_get_variant(void);

// The static report: 1 to SIM_REPORT_MAX bytes; its length is the report
// length from now on. Returns 0, or -1 for a bad length or null data.
SIM_API int sim_set_report(const unsigned char* data, int length);

// sim_mode; choosing SIM_MODE_PLAYER restarts the player's clock at 0.
// Returns 0, or -1 for an unknown mode.
SIM_API int sim_set_mode(int mode);
SIM_API int sim_get_mode(void);

// Reports per second, 0 to 100000; restarts the frame grid (the next read
// gets a report at once). Returns 0, or -1 when out of range.
SIM_API int sim_set_report_rate(unsigned hz);

// Append a scripted result for the next interrupt read / bulk transfer.
// Returns 0, or -1 when the queue is full.
SIM_API int sim_queue_read_result(int result, int transferred);
SIM_API int sim_queue_bulk_result(int result, int transferred);

// ---- Reading back --------------------------------------------------------

// Interrupt reads made, reports delivered from the stream (scripted reads do
// not count), open handles, misuse (see above).
SIM_API unsigned long long sim_reads_made(void);
SIM_API unsigned long long sim_reports_delivered(void);
SIM_API int sim_open_handle_count(void);
SIM_API unsigned sim_misuse_count(void);

// Calls of one kind since load or reset; 0 counts every kind.
SIM_API unsigned long long sim_call_count(int kind);

// Copies the kept calls whose kind is in kind_mask, oldest first, at most
// max of them; returns how many were copied.
SIM_API int sim_get_calls(unsigned kind_mask, struct sim_call* out, int max);

// The latest call of a kind (0 = any). Returns 1, or 0 when there is none.
SIM_API int sim_get_last_call(int kind, struct sim_call* out);

// Bulk packet number `back` counted from the latest (0 = latest). Returns 1,
// or 0 when it is not kept.
SIM_API int sim_get_bulk_packet(int back, struct sim_bulk_packet* out);

// QueryPerformanceCounter time at which report `sequence` was copied into
// the caller's buffer. Returns 1, or 0 when it is not (or no longer) kept.
SIM_API int sim_get_delivery(unsigned sequence, long long* qpc);

// The frame slot report `sequence` was delivered in (0 is the first slot
// after the rate was set or the grid restarted), the QueryPerformanceCounter
// time that slot was due at the device, and the time the read that took it
// was posted (after the slot was due when the reader came late). Slots no
// read took get no report: the numbers of two reports that follow each
// other differ by more than 1 then. Returns 1, or 0 when the report is not
// (or no longer) kept.
SIM_API int sim_get_delivery_slot(unsigned sequence, long long* frame, long long* due_qpc, long long* posted_qpc);

// ---- The scripted player -------------------------------------------------

// The player's report at t_ms milliseconds, a pure function:
//   touch:   one cell in the host's order, c = (t_ms / 50) % 32, walks from
//            cell 0 to 31 and starts again (item 30 - c for even c, 32 - c
//            for odd c); v1 sets that touch bit, v2 gives it pressure 0xC0
//            (sim_player_pressure);
//   beams:   b = (t_ms / 250) % 8; for b < 6 beam b is broken (bit b of the
//            JVS beam byte), for b = 6 and 7 none;
//   test:    pressed while t_ms % 4000 is in [1000, 1100);
//   service: pressed while t_ms % 4000 is in [3000, 3100).
// Writes the variant's report (11 or 36 bytes, every other byte 0) and
// returns its length, or -1 for a bad variant, null out or a too small
// capacity.
SIM_API int sim_player_report(unsigned t_ms, int variant, unsigned char* out, int capacity);

#ifdef __cplusplus
}
#endif

// Every function above, by its name without "sim_", for the loader that
// resolves them by name (sim_loader.h). A new function is declared above
// (SIM_API exports it), named here and defined in sim_control.cpp.
#define SIM_CONTROL_FUNCTIONS(X)                                                                               \
    X(reset) X(set_init_result) X(set_attached) X(set_open_result) X(add_device) X(set_configuration_result)  \
    X(set_claim_result) X(set_variant) X(get_variant) X(set_report) X(set_mode) X(get_mode)                   \
    X(set_report_rate) X(queue_read_result) X(queue_bulk_result) X(reads_made) X(reports_delivered)           \
    X(open_handle_count) X(misuse_count) X(call_count) X(get_calls) X(get_last_call) X(get_bulk_packet)       \
    X(get_delivery) X(get_delivery_slot) X(player_report)

// ---- The scripted player's touch (header only) ---------------------------

// The pressure of the player's touch, in a variant whose report has one.
inline constexpr unsigned char sim_player_pressure = 0xC0;

// What the host's cell shows for the player's touch in this variant.
static inline unsigned char sim_player_cell(int variant) {
    return variant_reports::cell_value(variant_reports::layout_of(variant), sim_player_pressure);
}

// ---- Decoding the pattern mode (header only) -----------------------------

// N from a pattern report of the given variant.
static inline unsigned sim_pattern_from_report(const unsigned char* report, int length, int variant) {
    const variant_reports::layout& layout = variant_reports::layout_of(variant);
    unsigned n = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        if (variant_reports::item_touched(layout, report, static_cast<std::size_t>(length), i)) n |= 1u << i;
    }
    return n;
}

// N from the 32 slider cells in the host's order (cell c carries item
// 30 - c for even c, 32 - c for odd c); any non-zero cell counts as set.
static inline unsigned sim_pattern_from_cells(const unsigned char* cells) {
    unsigned n = 0;
    for (int c = 0; c < 32; ++c) {
        int item = (c % 2 == 0) ? 30 - c : 32 - c;
        if (cells[c] != 0) n |= 1u << item;
    }
    return n;
}
