// Under Wine: the Unix terminal's size, from a watcher process that Wine runs as a Unix program.
#include "unix_terminal.h"

#include <string>

#include "paths.h"
#include "platform/win32/entry_point.h"
#include "screen_update.h"
#include "versions.h"

namespace check {
namespace {

std::wstring size_file;  // the watcher's file while it runs
// The file kept open while the watcher runs, read from its start each
// frame: Wine moves in and reads a regular file through the Unix file it
// keeps for the handle, without the wineserver, which an open and a close
// would each ask.
HANDLE size_handle = INVALID_HANDLE_VALUE;
// The last size read, kept while a record does not parse.
unsigned last_width = 0;
unsigned last_height = 0;
// The console's size when the watcher started, until its first size is seen.
unsigned start_width = 0;
unsigned start_height = 0;
bool size_seen = false;

// Wine's own conversions between Windows and Unix paths.
using to_unix_t = char*(__cdecl*)(const wchar_t*);
using to_dos_t = wchar_t*(__cdecl*)(const char*);

// The watcher: while its file is there, the terminal's size (TIOCGWINSZ on
// its standard input) written over the file's start each time it changes,
// as a record of fixed width (read_size_record), in one write; it ends when
// the file goes or the terminal cannot be asked.
constexpr const char* watcher_script =
    "$f = shift; $last = q(); "
    "open(my $h, q(+<), $f) or exit; "
    "while (-e $f) { "
    "  last unless ioctl(STDIN, 0x5413, $w = qq(\\0) x 8); "
    "  $s = sprintf(qq(%5u %5u\\n), unpack(q(S2), $w)); "
    "  if ($s ne $last) { sysseek($h, 0, 0); syswrite($h, $s); $last = $s } "
    "  select(undef, undef, undef, 0.02) "
    "} "
    "unlink $f";

std::string unix_path(to_unix_t to_unix, const std::wstring& path) {
    char* text = to_unix(path.c_str());
    if (text == nullptr) return {};
    std::string unix = text;
    HeapFree(GetProcessHeap(), 0, text);
    return unix;
}

std::wstring dos_path(to_dos_t to_dos, const char* path) {
    wchar_t* text = to_dos(path);
    if (text == nullptr) return {};
    std::wstring dos = text;
    HeapFree(GetProcessHeap(), 0, text);
    return dos;
}

}  // namespace

void watch_unix_terminal(HANDLE input, unsigned width, unsigned height) {
    if (!under_wine() || !size_file.empty()) return;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    to_unix_t to_unix = nullptr;
    to_dos_t to_dos = nullptr;
    std::string missing;
    slidebridge::platform::resolve_entry_point(kernel, "wine_get_unix_file_name", to_unix, missing);
    slidebridge::platform::resolve_entry_point(kernel, "wine_get_dos_file_name", to_dos, missing);
    if (to_unix == nullptr || to_dos == nullptr) return;
    std::wstring perl = dos_path(to_dos, "/usr/bin/perl");
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (perl.empty() || !file_exists(perl) || length == 0 || length > MAX_PATH) return;
    std::wstring file = std::wstring(temp, length) + L"slidebridge-check-window-" +
                        std::to_wstring(GetCurrentProcessId()) + L".txt";
    // The file is there before the watcher looks for it, and stays open
    // for reading.
    HANDLE created = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) return;
    std::string unix_file = unix_path(to_unix, file);
    std::wstring command = L"perl -e \"" + from_utf8(watcher_script) + L"\" \"" + from_utf8(unix_file) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = startup.hStdError = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process{};
    if (unix_file.empty() || unix_file.find('"') != std::string::npos ||
        !CreateProcessW(perl.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        CloseHandle(created);
        DeleteFileW(file.c_str());
        return;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    size_file = file;
    size_handle = created;
    last_width = last_height = 0;
    start_width = width;
    start_height = height;
    size_seen = false;
}

bool unix_terminal_size(unsigned& width, unsigned& height) {
    if (size_file.empty()) return false;
    // The watcher may be writing while this reads. A record that does not
    // parse (the file still empty) keeps the last size; one read half
    // before and half after a write has the same form and may give a size
    // that is neither, for one frame: the next reads the new record whole.
    // From the start, without an OVERLAPPED, which Wine would report to
    // the wineserver as a completion.
    char text[16];
    DWORD got = 0;
    if (SetFilePointer(size_handle, 0, nullptr, FILE_BEGIN) == 0 &&
        ReadFile(size_handle, text, sizeof text, &got, nullptr)) {
        unsigned rows = 0, columns = 0;
        if (read_size_record(std::string(text, got), rows, columns)) {
            last_width = columns;
            last_height = rows;
        }
    }
    if (last_width == 0) return false;
    if (!size_seen) {
        size_seen = true;
        if (last_width != start_width || last_height != start_height) {
            stop_watching_unix_terminal();
            return false;
        }
    }
    width = last_width;
    height = last_height;
    return true;
}

void stop_watching_unix_terminal() {
    if (size_file.empty()) return;
    // Closed first: Wine removes a file only once no handle has it open.
    CloseHandle(size_handle);
    size_handle = INVALID_HANDLE_VALUE;
    DeleteFileW(size_file.c_str());
    size_file.clear();
}

}  // namespace check
