// The x86 DLL in the check's own process: loading it, its slider callback and its log pipe.
#include "x86_dll.h"

#include <cstring>

#include "backends/variants.h"
#include "block_inputs.h"
#include "check_state.h"
#include "paths.h"
#include "pipe_lines.h"
#include "platform/platform.h"
#include "thread_names.h"
#include "shared_block/shared_block.h"

namespace check {

host::chuni_io x86_io;

namespace {

// Where the slider callback and the log reader write: the state the start
// functions were given.
check_state* state = nullptr;
HANDLE log_write = nullptr;  // the DLL's standard output
// The reader writes into the state: main waits for it before it returns.
HANDLE x86_log_reader = nullptr;

void on_slider(const std::uint8_t* pressures) {
    std::lock_guard guard(state->lock);
    ++state->facts.inputs.slider_callback_total;
    if (std::memcmp(pressures, state->previous_pressures.data(), cell_count) != 0) {
        ++state->slider_change_total;
        for (int cell = 0; cell < cell_count; ++cell)
            if (pressures[cell] != 0 && state->previous_pressures[cell] == 0)
                state->touch_ring[state->touch_count++ % touch_order_length] = cell;
        std::memcpy(state->previous_pressures.data(), pressures, cell_count);
    }
    for (int cell = 0; cell < cell_count; ++cell)
        if (pressures[cell] != 0) state->facts.inputs.cells_seen |= 1u << cell;
    // The report's beams and buttons, which the 64-bit side reads less often.
    slidebridge::jvs_inputs inputs = block_inputs_now();
    state->facts.inputs.beams_seen |= inputs.beams;
    state->facts.inputs.buttons_seen |= inputs.buttons;
}

HANDLE x86_log_running = nullptr;  // set by the reader once it runs

DWORD WINAPI read_x86_log(void* pipe) {
    name_this_thread(L"check x86 log");
    SetEvent(x86_log_running);
    read_lines(static_cast<HANDLE>(pipe), [](std::string_view line) {
        std::lock_guard guard(state->lock);
        add_log_line(state->facts.log, "x86", line);
    });
    return 0;
}

}  // namespace

DWORD start_x86_log(check_state& shared) {
    state = &shared;
    HANDLE log_read = nullptr;
    if (!CreatePipe(&log_read, &log_write, nullptr, 1 << 16)) return GetLastError();
    x86_log_running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (x86_log_running == nullptr) return GetLastError();
    x86_log_reader = CreateThread(nullptr, 0, read_x86_log, log_read, 0, nullptr);
    // Records would block every library thread once a pipe nobody reads is
    // full.
    if (x86_log_reader == nullptr) return GetLastError();
    // A thread starts under the loader lock, which LoadLibrary holds while
    // the DLL is attached and may write its warnings: a reader that has not
    // started by then never would, and a full pipe would stop the load.
    WaitForSingleObject(x86_log_running, INFINITE);
    CloseHandle(x86_log_running);
    SetStdHandle(STD_OUTPUT_HANDLE, log_write);
    return 0;
}

void clear_stale_report() {
    auto file = slidebridge::platform::open_block_file(slidebridge::shared_block_identifier, false);
    if (!file) return;  // no block left by an earlier run
    HANDLE handle = static_cast<HANDLE>(*file);
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
        // The block is a report long (a page at most): zero it in place.
        std::string zeros(static_cast<std::size_t>(std::min<LONGLONG>(size.QuadPart, 4096)), '\0');
        DWORD written = 0;
        WriteFile(handle, zeros.data(), static_cast<DWORD>(zeros.size()), &written, nullptr);
    }
    slidebridge::platform::close_os_handle(*file);
}

void note_libusb(check_state& shared, const std::wstring& x86_folder, const std::string& probed_path) {
    std::wstring beside = x86_folder + L"libusb-1.0.dll";
    // The probe unloaded its libusb: a module loaded now is the x86 DLL's.
    HMODULE module = GetModuleHandleW(L"libusb-1.0.dll");
    std::wstring loaded = module != nullptr ? host::module_path(module) : from_utf8(probed_path);
    std::lock_guard guard(shared.lock);
    shared.facts.folder.libusb_beside = utf8(beside);
    shared.facts.folder.libusb_loaded = utf8(loaded);
    shared.facts.folder.libusb_elsewhere =
        !loaded.empty() && CompareStringOrdinal(loaded.c_str(), -1, beside.c_str(), -1, TRUE) != CSTR_EQUAL;
}

void hold_back_x86_dll(check_state& shared, const std::wstring& folder, const std::string& why) {
    std::lock_guard guard(shared.lock);
    shared.facts.x86.dll_name = utf8(slidebridge::dll_file_name(shared.facts.variant, slidebridge::word_size::x86));
    shared.facts.x86.folder = utf8(folder);
    shared.facts.x86.held_back = why;
}

void start_x86_dll(check_state& shared, const std::wstring& folder) {
    state = &shared;
    std::wstring name = slidebridge::dll_file_name(state->facts.variant, slidebridge::word_size::x86);
    {
        std::lock_guard guard(state->lock);
        state->facts.x86.dll_name = utf8(name);
        state->facts.x86.folder = utf8(folder);
    }
    if (!file_exists(folder + name)) {
        std::lock_guard guard(state->lock);
        state->facts.x86.status = side_status::missing;
        return;
    }
    // Warnings about SLIDEBRIDGE_LOG go to standard error while the DLL is
    // attached: catch them with its records.
    HANDLE error_output = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, log_write);
    std::string error;
    x86_io = host::load_chuni_io(folder + name, error);
    SetStdHandle(STD_ERROR_HANDLE, error_output);
    if (x86_io.module == nullptr) {
        std::lock_guard guard(state->lock);
        state->facts.x86.status = side_status::load_failed;
        state->facts.x86.load_error = error;
        return;
    }
    std::uint16_t api_version = x86_io.get_api_version();
    {
        std::lock_guard guard(state->lock);
        state->facts.x86.status = side_status::running;
        state->facts.x86.api_version = api_version;
    }
    std::int32_t status = x86_io.slider_init();
    // The block the DLL has acquired; without it only the 64-bit side's reads count.
    if (status == 0) open_block_inputs(state->facts.variant);
    x86_io.led_init();
    x86_io.slider_start(on_slider);
    std::lock_guard guard(state->lock);
    state->facts.x86.init_result = status;
}

void stop_x86_dll() {
    if (x86_io.module != nullptr) x86_io.slider_stop();
    // The reader drains what is left, reads the end of the pipe and returns.
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, nul != INVALID_HANDLE_VALUE ? nul : nullptr);
    CloseHandle(log_write);
    log_write = nullptr;
    WaitForSingleObject(x86_log_reader, INFINITE);
    CloseHandle(x86_log_reader);
    x86_log_reader = nullptr;
}

}  // namespace check
