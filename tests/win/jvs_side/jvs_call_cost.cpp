// Cost of the JVS side's two hot calls under Wine: chuni_io_jvs_poll after
// the first one (which reads the key bindings) and
// chuni_io_jvs_read_coin_counter, in ns per call over many calls, for both
// x64 DLLs. A plain GetAsyncKeyState loop is measured beside them, since a
// poll makes two key queries and a coin read one. With a key held, Wine
// answers every query of it from the wineserver instead of the thread's
// key-state cache, so the held rows show the slow path.
//
//   jvs_call_cost [calls]      (default 2000000; held rows use calls / 50)
//
// A measurement, not a test; scripts/bench runs it.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "backends/variants.h"
#include "host/chuni_io_host.h"
#include "host/qpc_clock.h"
#include "test_folders.h"
#include "test_support.h"

namespace {

void send_key(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

template <typename Call>
double ns_per_call(long calls, Call call) {
    const long long start = host::qpc_now();
    for (long i = 0; i < calls; ++i) call();
    return host::seconds_since(start) * 1e9 / static_cast<double>(calls);
}

std::wstring dll_path(int variant) {
    return test_support::windows_path(SLIDEBRIDGE_TEST_DIST_DIR) + L"\\" +
           slidebridge::dll_file_name(variant, slidebridge::word_size::x64);
}

}  // namespace

int main(int argc, char** argv) {
    const long calls = argc > 1 ? std::atol(argv[1]) : 2000000;
    const long held_calls = calls / 50 > 0 ? calls / 50 : 1;
    test_support::use_fresh_temp_folder(L"call-cost");
    std::printf("%-34s %12s %10s\n", "call", "calls", "ns/call");
    std::printf("%-34s %12ld %10.1f\n", "GetAsyncKeyState, key up", calls,
                ns_per_call(calls, [] { GetAsyncKeyState(0x31); }));
    send_key(0x31, true);
    std::printf("%-34s %12ld %10.1f\n", "GetAsyncKeyState, key held", held_calls,
                ns_per_call(held_calls, [] { GetAsyncKeyState(0x31); }));
    send_key(0x31, false);
    for (const slidebridge::variant& v : slidebridge::variants) {
        std::string name(1, 'v');  // not "v" + ...: GCC 12 warns wrongly (-Wrestrict)
        name += std::to_string(v.number);
        std::string error;
        host::chuni_io io = host::load_chuni_io(dll_path(v.number), error);
        if (io.module == nullptr || io.jvs_init() != 0) {
            std::printf("%s: could not load or init: %s\n", name.c_str(), error.c_str());
            return 1;
        }
        std::uint8_t buttons = 0, beams = 0;
        std::uint16_t total = 0;
        io.jvs_poll(&buttons, &beams);  // the first poll reads the key bindings
        std::printf("%-34s %12ld %10.1f\n", (name + " jvs_poll, keys up").c_str(), calls,
                    ns_per_call(calls, [&] { io.jvs_poll(&buttons, &beams); }));
        std::printf("%-34s %12ld %10.1f\n", (name + " jvs_read_coin_counter, key up").c_str(), calls,
                    ns_per_call(calls, [&] { io.jvs_read_coin_counter(&total); }));
        send_key(0x31, true);
        std::printf("%-34s %12ld %10.1f\n", (name + " jvs_poll, test key held").c_str(), held_calls,
                    ns_per_call(held_calls, [&] { io.jvs_poll(&buttons, &beams); }));
        send_key(0x31, false);
        send_key(0x33, true);
        std::printf("%-34s %12ld %10.1f\n", (name + " jvs_read_coin_counter, held").c_str(), held_calls,
                    ns_per_call(held_calls, [&] { io.jvs_read_coin_counter(&total); }));
        send_key(0x33, false);
    }
    return 0;
}
