// The 32-bit side of the pair test: a host program that lives in the
// simulated controller's folder, loads the x86 DLL of one variant from there
// (which then loads the simulated libusb-1.0.dll beside it), initialises and
// starts the slider, and streams the pair script's reports on command.
//
//   jvs_pair_device <variant number>
// stdin, one command a line:  "report <k>"  stream step k of the script
//                             "unplug"      pull the controller's cable
//                             "quit"        stop the slider and exit
// stdout, one answer a line:  "ready <slider_init status> <TEMP>"
//                             "cells <k> ok" once the slider callback got
//                             step k's cells, or "cells <k> FAIL <32 hex
//                             bytes last seen>" after 3 s
//                             "unplugged ok" once the slider callback got
//                             32 zeros, or "unplugged FAIL ..." as above
//                             "done ..." before it exits
// The exit code is 0 when the slider started and every step matched.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "backends/variants.h"
#include "host/chuni_io_host.h"
#include "platform/win32/entry_point.h"
#include "pair_script.h"
#include "sim_control.h"

namespace {

std::mutex cells_lock;
std::array<std::uint8_t, 32> latest_cells{};
unsigned long long callbacks = 0;

void on_slider(const std::uint8_t* pressures) {
    std::lock_guard<std::mutex> guard(cells_lock);
    std::memcpy(latest_cells.data(), pressures, latest_cells.size());
    ++callbacks;
}

std::array<std::uint8_t, 32> cells_now() {
    std::lock_guard<std::mutex> guard(cells_lock);
    return latest_cells;
}

bool wait_for_cells(const std::array<std::uint8_t, 32>& expected, std::array<std::uint8_t, 32>& seen) {
    ULONGLONG deadline = GetTickCount64() + 3000;
    for (;;) {
        seen = cells_now();
        if (seen == expected) return true;
        if (GetTickCount64() > deadline) return false;
        Sleep(1);
    }
}

std::string hex_text(const std::array<std::uint8_t, 32>& cells) {
    std::string text;
    char hex[4];
    for (std::uint8_t cell : cells) {
        std::snprintf(hex, sizeof hex, " %02x", cell);
        text += hex;
    }
    return text;
}

void answer(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int variant = argc > 1 ? std::atoi(argv[1]) : 0;
    if (!slidebridge::is_variant(variant)) {
        answer("usage: jvs_pair_device <variant number>");
        return 2;
    }
    const std::wstring folder = host::program_folder();

    // The same module that the DLL loads from its own folder.
    HMODULE sim = LoadLibraryW((folder + L"libusb-1.0.dll").c_str());
    decltype(&sim_set_variant) set_variant = nullptr;
    decltype(&sim_set_mode) set_mode = nullptr;
    decltype(&sim_set_report) set_report = nullptr;
    decltype(&sim_reports_delivered) reports_delivered = nullptr;
    decltype(&sim_set_attached) set_attached = nullptr;
    std::string missing = sim == nullptr ? "libusb-1.0.dll" : "";
    if (sim != nullptr) {
        using slidebridge::platform::resolve_entry_point;
        resolve_entry_point(sim, "sim_set_variant", set_variant, missing);
        resolve_entry_point(sim, "sim_set_mode", set_mode, missing);
        resolve_entry_point(sim, "sim_set_report", set_report, missing);
        resolve_entry_point(sim, "sim_set_attached", set_attached, missing);
        resolve_entry_point(sim, "sim_reports_delivered", reports_delivered, missing);
    }
    if (!missing.empty()) {
        answer("no simulated controller in this folder");
        return 2;
    }
    set_mode(SIM_MODE_STATIC);
    set_variant(variant);

    std::string error;
    host::chuni_io io =
        host::load_chuni_io(folder + slidebridge::dll_file_name(variant, slidebridge::word_size::x86), error);
    if (io.module == nullptr) {
        answer("could not load the x86 DLL: " + error);
        return 2;
    }
    const std::int32_t init = io.slider_init();
    io.slider_start(on_slider);
    char temp[MAX_PATH] = {};
    GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
    answer("ready " + std::to_string(init) + " " + temp);

    const std::vector<pair_script::step> steps = pair_script::steps(variant);
    int failures = init == 0 ? 0 : 1, steps_done = 0;
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned k = 0;
        if (std::sscanf(line, "report %u", &k) == 1 && k < steps.size()) {
            set_report(steps[k].report.data(), pair_script::report_size(variant));
            std::array<std::uint8_t, 32> seen{};
            if (wait_for_cells(steps[k].cells, seen)) {
                answer("cells " + std::to_string(k) + " ok");
            } else {
                answer("cells " + std::to_string(k) + " FAIL" + hex_text(seen));
                ++failures;
            }
            ++steps_done;
        } else if (std::strncmp(line, "unplug", 6) == 0) {
            set_attached(0);
            std::array<std::uint8_t, 32> seen{};
            if (wait_for_cells({}, seen)) {
                answer("unplugged ok");
            } else {
                answer("unplugged FAIL" + hex_text(seen));
                ++failures;
            }
        } else if (std::strncmp(line, "quit", 4) == 0) {
            break;
        } else {
            answer("unknown command");
            ++failures;
        }
    }
    io.slider_stop();
    answer("done " + std::to_string(steps_done) + " steps, " + std::to_string(failures) + " failures, " +
           std::to_string(reports_delivered()) + " reports delivered, " + std::to_string(callbacks) + " callbacks");
    return failures == 0 && steps_done > 0 ? 0 : 1;
}
