// The simulated controller's set-up at load: the defaults it reads from the
// environment (listed in sim_control.h), then the first reset.
#include <cstdlib>
#include <string>

#include "sim_state.h"

using namespace sim;

namespace {

// The variable's value, or an empty text when it is unset or too long.
std::string environment(const char* name) {
    char value[512];
    // On success the returned size leaves out the terminator; when the buffer is too small it is
    // the size needed, terminator included. Text of up to 511 characters therefore passes the test
    // below.
    DWORD size = GetEnvironmentVariableA(name, value, sizeof value);
    return size > 0 && size < sizeof value ? std::string(value, size) : std::string();
}

bool parse_int(const std::string& text, int base, long& value) {
    // strtol stops at once on empty text, which would pass the end test below and turn an unset
    // variable into a valid 0.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, base);
    // The whole text has to be a number, so "12x" is refused. The value is overwritten even then,
    // so callers use it only after a true result.
    return end && *end == '\0';
}

// The devices to add before the controller: "VVVV:PPPP[:CODE]" entries
// separated by spaces; an entry that does not parse is left out.
void read_devices(const std::string& devices) {
    std::size_t at = 0;
    while (at < devices.size() && defaults.device_count < SIM_DEVICE_MAX) {
        std::size_t end = devices.find(' ', at);
        std::string entry = devices.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Moves past the entry before any continue, so a skipped entry cannot stall the loop. Two
        // spaces in a row give an empty entry, which has no colon and is dropped.
        at = end == std::string::npos ? devices.size() : end + 1;
        std::size_t first = entry.find(':');
        if (first == std::string::npos) continue;
        std::size_t second = entry.find(':', first + 1);
        // The code keeps this default only without a second colon; "1CCF:2333:" has an empty code
        // and is dropped whole. In "1CCF:2333:-3" the colons are at 4 and 9, so the product is the
        // 4 characters from 5.
        long vendor = 0, product = 0, code = error_not_supported;
        if (!parse_int(entry.substr(0, first), 16, vendor) ||
            !parse_int(entry.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1),
                       16, product) ||
            (second != std::string::npos && !parse_int(entry.substr(second + 1), 10, code)))
            continue;
        defaults.devices[defaults.device_count++] = {static_cast<std::uint16_t>(vendor),
                                                     static_cast<std::uint16_t>(product), static_cast<int>(code)};
    }
}

void read_environment() {
    // The comparisons ignore case, and an unknown or unset mode leaves the default as it was.
    std::string mode = environment("SLIDEBRIDGE_SIM");
    if (lstrcmpiA(mode.c_str(), "player") == 0) {
        defaults.mode = SIM_MODE_PLAYER;
    } else if (lstrcmpiA(mode.c_str(), "pattern") == 0) {
        defaults.mode = SIM_MODE_PATTERN;
    } else if (lstrcmpiA(mode.c_str(), "blinks") == 0) {
        defaults.mode = SIM_MODE_BLINKS;
    }
    std::string variant = environment("SLIDEBRIDGE_SIM_VARIANT");
    long variant_number = 0;
    if (parse_int(variant, 10, variant_number) && slidebridge::is_variant(static_cast<int>(variant_number)))
        defaults.variant = static_cast<int>(variant_number);
    // Shared by the parses below; each one uses it only after its own parse succeeds, so a failed
    // one leaves its default alone.
    long number = 0;
    if (parse_int(environment("SLIDEBRIDGE_SIM_REPORT_LENGTH"), 10, number) && number >= 1 && number <= SIM_REPORT_MAX)
        defaults.report_length = static_cast<int>(number);
    if (environment("SLIDEBRIDGE_SIM_ATTACHED") == "0") defaults.attached = false;
    defaults.attach_file = environment("SLIDEBRIDGE_SIM_ATTACH_FILE");
    defaults.hold_file = environment("SLIDEBRIDGE_SIM_HOLD_FILE");
    // An existing file does not attach the controller by itself: SLIDEBRIDGE_SIM_ATTACHED=0 still
    // holds at load.
    if (!defaults.attach_file.empty() && GetFileAttributesA(defaults.attach_file.c_str()) == INVALID_FILE_ATTRIBUTES)
        defaults.attached = false;
    if (parse_int(environment("SLIDEBRIDGE_SIM_INIT"), 10, number)) defaults.init_result = static_cast<int>(number);
    if (parse_int(environment("SLIDEBRIDGE_SIM_OPEN"), 10, number)) defaults.open_result = static_cast<int>(number);
    if (parse_int(environment("SLIDEBRIDGE_SIM_CLAIM"), 10, number)) defaults.claim_result = static_cast<int>(number);
    if (parse_int(environment("SLIDEBRIDGE_SIM_BULK"), 10, number)) defaults.bulk_result = static_cast<int>(number);
    read_devices(environment("SLIDEBRIDGE_SIM_DEVICES"));
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        find_wait_calls();
        // Runs through slot SIM_DEVICE_MAX itself, so 17 objects get their number, one more than
        // the devices that can be added.
        for (int slot = 0; slot <= SIM_DEVICE_MAX; ++slot) device_objects[slot].slot = slot;
        read_environment();
        locked guard;
        // Comes after read_environment because the reset returns the state to the defaults, which
        // have to be complete by then.
        reset_locked();
    }
    return TRUE;
}
