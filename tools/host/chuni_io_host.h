// Loads a slidebridge DLL the way the game's host does: LoadLibraryW, then
// GetProcAddress of each chuni_io_* export. Used by the Windows tests and by
// slidebridge-check.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/win32/entry_point.h"
#include "platform/win32/module_path.h"

namespace host {

using slider_callback = void (*)(const std::uint8_t* pressures);

struct chuni_io {
    HMODULE module = nullptr;
    std::uint16_t (*get_api_version)() = nullptr;
    std::int32_t (*jvs_init)() = nullptr;
    void (*jvs_poll)(std::uint8_t* buttons, std::uint8_t* beams) = nullptr;
    void (*jvs_read_coin_counter)(std::uint16_t* total) = nullptr;
    std::int32_t (*slider_init)() = nullptr;
    void (*slider_start)(slider_callback callback) = nullptr;
    void (*slider_stop)() = nullptr;
    void (*slider_set_leds)(const std::uint8_t* rgb) = nullptr;
    std::int32_t (*led_init)() = nullptr;
    void (*led_set_colors)(std::uint8_t board, const std::uint8_t* rgb) = nullptr;
};

// Loads the DLL at `path` and resolves all ten exports. On failure returns
// an io with a null module and sets `error`; nothing stays loaded.
inline chuni_io load_chuni_io(const std::wstring& path, std::string& error) {
    chuni_io io;
    error.clear();
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        error = "LoadLibrary failed, os error " + std::to_string(GetLastError());
        return io;
    }
    using slidebridge::platform::resolve_entry_point;
    std::string missing;
    resolve_entry_point(module, "chuni_io_get_api_version", io.get_api_version, missing);
    resolve_entry_point(module, "chuni_io_jvs_init", io.jvs_init, missing);
    resolve_entry_point(module, "chuni_io_jvs_poll", io.jvs_poll, missing);
    resolve_entry_point(module, "chuni_io_jvs_read_coin_counter", io.jvs_read_coin_counter, missing);
    resolve_entry_point(module, "chuni_io_slider_init", io.slider_init, missing);
    resolve_entry_point(module, "chuni_io_slider_start", io.slider_start, missing);
    resolve_entry_point(module, "chuni_io_slider_stop", io.slider_stop, missing);
    resolve_entry_point(module, "chuni_io_slider_set_leds", io.slider_set_leds, missing);
    resolve_entry_point(module, "chuni_io_led_init", io.led_init, missing);
    resolve_entry_point(module, "chuni_io_led_set_colors", io.led_set_colors, missing);
    if (!missing.empty()) {
        error = "missing export " + missing;
        FreeLibrary(module);
        return chuni_io{};
    }
    io.module = module;
    return io;
}

using slidebridge::platform::module_path;

// The folder of the running program, with a trailing backslash.
inline std::wstring program_folder() { return slidebridge::platform::module_folder(nullptr); }

}  // namespace host
