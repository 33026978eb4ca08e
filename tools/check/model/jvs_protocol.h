// The JVS helper's lines. slidebridge-check-jvs.exe writes one line per
// event to its standard output, each beginning with "@jvs ". The x64 DLL
// writes its log records to the same output, so every other line there is
// the DLL's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace check {

// How often the helper reads the x64 DLL: as often as the live view draws.
// A short press of a key still counts (the keyboard keeps "pressed since the
// last query"); a beam or button that the controller reports for a moment
// only is seen per report in the 32-bit process (win/block_inputs.h).
inline constexpr unsigned jvs_reads_per_second = 10;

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

}  // namespace check
