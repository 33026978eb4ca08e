// The host's interface: DllMain and the ten chuni_io_* exports. The word
// size of the build decides which side does the work: the 32-bit build owns
// the controller, the 64-bit build answers the JVS polls. The exports of the
// other side do nothing.
#include <windows.h>

#include <cstdint>

#include "lib/status.h"
#include "log/log.h"
#include "platform/platform.h"

#if SLIDEBRIDGE_DEVICE_SIDE
#include "lib/device_side.h"
#else
#include "lib/jvs_side.h"
#endif

using slidebridge::status_ok;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) noexcept {
    if (reason == DLL_PROCESS_ATTACH) {
        // Loaded until the process ends, whatever the host frees: the input
        // and slider threads run our code, and a thread that wrote a record
        // would otherwise end in our detach.
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(&DllMain), &self);
        slidebridge::setup_logging(slidebridge::platform::environment_variable(slidebridge::log_filter_variable));
    }
    return TRUE;
}

std::uint16_t chuni_io_get_api_version() noexcept { return 0x0102; }

#if SLIDEBRIDGE_DEVICE_SIDE

std::int32_t chuni_io_jvs_init() noexcept { return status_ok; }

// The JVS inputs belong to the other build.
void chuni_io_jvs_poll(std::uint8_t*, std::uint8_t*) noexcept {}
void chuni_io_jvs_read_coin_counter(std::uint16_t*) noexcept {}

std::int32_t chuni_io_slider_init() noexcept { return slidebridge::slider_init(); }
void chuni_io_slider_start(slidebridge::slider_callback callback) noexcept { slidebridge::slider_start(callback); }
void chuni_io_slider_stop() noexcept { slidebridge::slider_stop(); }
void chuni_io_slider_set_leds(const std::uint8_t* rgb) noexcept { slidebridge::slider_set_leds(rgb); }
std::int32_t chuni_io_led_init() noexcept { return slidebridge::led_init(); }
void chuni_io_led_set_colors(std::uint8_t board, const std::uint8_t* rgb) noexcept {
    slidebridge::led_set_colors(board, rgb);
}

#else

std::int32_t chuni_io_jvs_init() noexcept { return slidebridge::jvs_init(); }
void chuni_io_jvs_poll(std::uint8_t* buttons, std::uint8_t* beams) noexcept { slidebridge::jvs_poll(buttons, beams); }
void chuni_io_jvs_read_coin_counter(std::uint16_t* total) noexcept { slidebridge::jvs_read_coin_counter(total); }

std::int32_t chuni_io_slider_init() noexcept { return status_ok; }
void chuni_io_slider_start(void*) noexcept {}
void chuni_io_slider_stop() noexcept {}
void chuni_io_slider_set_leds(const std::uint8_t*) noexcept {}
std::int32_t chuni_io_led_init() noexcept { return status_ok; }
void chuni_io_led_set_colors(std::uint8_t, const std::uint8_t*) noexcept {}

#endif

}  // extern "C"
