// slidebridge-check-jvs: the 64-bit half of slidebridge-check. It loads the
// x64 DLL as the game's 64-bit process does, calls chuni_io_jvs_init, then
// polls chuni_io_jvs_poll and chuni_io_jvs_read_coin_counter
// jvs_reads_per_second times a second and writes what it sees as "@jvs ..."
// lines to its standard output. The DLL writes its log records there too,
// between those lines.
// It ends when its standard input closes (slidebridge-check went away) or
// its output can no longer be written.
//
// usage: slidebridge-check-jvs --variant N --dir FOLDER (N of the variant list)
#include <windows.h>

#include <string>

#include "jvs_protocol.h"
#include "backends/variants.h"
#include "chuni_io_host.h"
#include "tool_variants.h"

namespace {

constexpr DWORD poll_period_ms = 1000 / check::jvs_reads_per_second;
// A line at least this often, for the poll count, also while nothing changes.
constexpr ULONGLONG heartbeat_ms = 250;

HANDLE output = nullptr;

bool write_line(const std::string& text) {
    std::string line = text + "\n";
    DWORD written = 0;
    return WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}

DWORD WINAPI watch_input(void*) {
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    ExitProcess(0);
}

}  // namespace

int main() {
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    int variant = check::default_variant;
    std::wstring folder = L".";
    for (int index = 1; words != nullptr && index + 1 < count; index += 2) {
        std::wstring word = words[index];
        if (word == L"--variant") variant = check::listed_variant(words[index + 1]);
        if (word == L"--dir" && words[index + 1][0] != L'\0') folder = words[index + 1];
    }
    if (variant == 0) {
        write_line(check::format_jvs_load_failed(check::variant_option_error()));
        return 2;
    }

    std::string error;
    // A drive's root comes with its backslash ("Y:\\"), other folders without.
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    host::chuni_io io = host::load_chuni_io(folder + slidebridge::dll_file_name(variant, slidebridge::word_size::x64), error);
    if (io.module == nullptr) {
        write_line(check::format_jvs_load_failed(error));
        return 2;
    }
    if (!write_line(check::format_jvs_loaded(io.get_api_version()))) return 0;
    if (!write_line(check::format_jvs_init(io.jvs_init()))) return 0;
    CloseHandle(CreateThread(nullptr, 0, watch_input, nullptr, 0, nullptr));

    check::jvs_state state;
    ULONGLONG last_line_ms = 0;
    for (;;) {
        // Both calls leave their outputs alone until jvs_init has succeeded.
        std::uint8_t buttons = state.buttons;
        std::uint8_t beams = state.beams;
        std::uint16_t coins = state.coins;
        io.jvs_poll(&buttons, &beams);
        io.jvs_read_coin_counter(&coins);
        ++state.polls;
        bool changed = buttons != state.buttons || beams != state.beams || coins != state.coins;
        if (changed) ++state.changes;
        state.buttons = buttons;
        state.beams = beams;
        state.coins = coins;

        ULONGLONG now_ms = GetTickCount64();
        if (changed || now_ms - last_line_ms >= heartbeat_ms) {
            if (!write_line(check::format_jvs_state(state))) return 0;
            last_line_ms = now_ms;
        }
        Sleep(poll_period_ms);
    }
}
