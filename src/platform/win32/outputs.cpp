// Debugger output, standard streams, environment and fatal exit.
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/entry_point.h"

namespace slidebridge::platform {
namespace {

// Makes one write and returns the bytes taken, which may be fewer than `size`, or -1 when the
// write fails.
long write_handle(DWORD which, const char* data, std::size_t size) {
    HANDLE handle = GetStdHandle(which);
    // A process without a console or redirection has nowhere to write: the
    // bytes count as taken.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return static_cast<long>(size);
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr)) return -1;
    return static_cast<long>(written);
}

// NtQueryInformationFile's FilePipeLocalInformation (class 24), from
// ntdll.dll: the one call that tells how much a pipe takes without waiting.
// Wine 8 reports no room in any pipe, so there every line to a pipe goes by
// the logger's writer thread; expected, not measured, on Windows: the room
// left in the pipe's buffer.
struct pipe_local_information {
    ULONG type, configuration, maximum_instances, current_instances, inbound_quota, read_data_available,
        outbound_quota, write_quota_available, state, end;
};
struct io_status {
    union {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};
using query_file_fn = LONG(WINAPI*)(HANDLE file, io_status* status, void* information, ULONG length, int kind);
constexpr int file_pipe_local_information = 24;

query_file_fn query_file() {
    static const query_file_fn query = [] {
        query_file_fn found = nullptr;
        std::string missing;
        resolve_entry_point(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile", found, missing);
        return found;
    }();
    return query;
}

bool pipe_has_room(HANDLE pipe, std::size_t size) {
    pipe_local_information information{};
    io_status status{};
    if (query_file() == nullptr ||
        query_file()(pipe, &status, &information, sizeof information, file_pipe_local_information) < 0)
        return false;
    return information.write_quota_available >= size;
}

}  // namespace

bool stdout_takes_at_once(std::size_t size) {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: return true;
    case FILE_TYPE_PIPE: return pipe_has_room(handle, size);
    default: return false;  // a console, a device, or what cannot be told
    }
}

void debug_output(const char* text) { OutputDebugStringA(text); }

long write_stdout(const char* data, std::size_t size) { return write_handle(STD_OUTPUT_HANDLE, data, size); }

void write_stderr(const char* data, std::size_t size) {
    while (size > 0) {
        long written = write_handle(STD_ERROR_HANDLE, data, size);
        // A write that takes 0 bytes must end the loop as a failure does, or it would repeat
        // forever with the same data.
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::optional<std::string> environment_variable(const char* name) {
    // The name is widened character by character, so it has to be ASCII.
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::wstring value(needed, L'\0');
    DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    // An empty variable counts as unset: the first call gives 1 for the terminator, the second
    // gives 0. A length that reaches `needed` means the value grew between the calls and was not
    // copied.
    if (length == 0 || length >= needed) return std::nullopt;
    value.resize(length);
    // Unpaired surrogates make the value invalid text; it then counts as unset.
    int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(length), nullptr,
                                    0, nullptr, nullptr);
    // The length was passed without the terminator, so `bytes` counts the text alone and the
    // string below needs no trimming.
    if (bytes <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(length), utf8.data(), bytes,
                        nullptr, nullptr);
    return utf8;
}

void fatal(std::string_view message) {
    std::string line(message);
    line += '\n';
    write_stderr(line.data(), line.size());
    OutputDebugStringA(line.c_str());
    // Ends the process without running exit handlers or static destructors, so the message has to
    // be out before this line.
    TerminateProcess(GetCurrentProcess(), 3);
    // Keeps control from ever going back to the caller, whatever the call above does.
    for (;;) Sleep(INFINITE);
}

}  // namespace slidebridge::platform
