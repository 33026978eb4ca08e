// The window's process and the checking process: the mark the checking
// process is started with, and the window's side, which starts it and waits.
#include "checking_process.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "check_state.h"
#include "chuni_io_host.h"

namespace check {
namespace {

// In the checking process's environment only: the handle, in decimal, of
// the pipe it tells its exit status through once it has its verdict, and
// install_word after it when the check installs into the game's folder first.
constexpr const wchar_t* checking_mark = L"SLIDEBRIDGE_CHECK_PROCESS";
constexpr std::wstring_view install_word = L" install";

std::atomic<bool>* window_closing = nullptr;
std::atomic<HANDLE> checking{nullptr};  // the checking process while it runs
HANDLE verdict_pipe = nullptr;          // the checking process's end of that pipe

BOOL WINAPI while_checking(DWORD event) {
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        window_closing->store(true);
        // Windows ends this process when the handler returns: first the
        // checking process's last snapshot and report, which it writes
        // within the 4.5 s it gives itself.
        if (HANDLE process = checking.load(); process != nullptr) WaitForSingleObject(process, 5000);
    }
    // Ctrl+C and Ctrl+Break reach the checking process too, which ends the
    // check; this one waits for it.
    return TRUE;
}

void make_inheritable(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

// The byte told: the status, and one of these bits for what the player
// chose for after the check.
constexpr unsigned char go_back_bit = 0x80;
constexpr unsigned char install_bit = 0x40;
constexpr unsigned char choice_bits = go_back_bit | install_bit;

// The byte the checking process told through its pipe, none when it told
// none: it was killed, it crashed or it ended some other way before its
// verdict. Only once the process has ended, so this never waits.
std::optional<unsigned char> told_byte(HANDLE pipe) {
    unsigned char told = 0;
    DWORD got = 0, available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return std::nullopt;
    if (!ReadFile(pipe, &told, 1, &got, nullptr) || got != 1 || (told & ~choice_bits) > 2 || told >= choice_bits)
        return std::nullopt;
    return told;
}

// Starts the checking process, with `install` when it installs first, and
// waits for it; the byte it told, or none after a line on the output.
std::optional<unsigned char> check_in_process(STARTUPINFOW& startup, bool install) {
    // The checking process tells its status through this pipe once it has
    // its verdict; the window's copy of the writing end is closed at once.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE told = nullptr, telling = nullptr;
    if (!CreatePipe(&told, &telling, &inherited, 0)) {
        write_message("slidebridge-check: cannot start the check (os error " + std::to_string(GetLastError()) + ")\n");
        return std::nullopt;
    }
    SetHandleInformation(told, HANDLE_FLAG_INHERIT, 0);
    std::wstring program = host::module_path(nullptr);
    std::wstring command_line = GetCommandLineW();
    PROCESS_INFORMATION process{};
    std::wstring mark = std::to_wstring(reinterpret_cast<std::uintptr_t>(telling));
    if (install) mark += install_word;
    SetEnvironmentVariableW(checking_mark, mark.c_str());
    BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
    DWORD error = GetLastError();
    SetEnvironmentVariableW(checking_mark, nullptr);
    CloseHandle(telling);
    if (!started) {
        CloseHandle(told);
        write_message("slidebridge-check: cannot start the check (os error " + std::to_string(error) + ")\n");
        return std::nullopt;
    }
    CloseHandle(process.hThread);
    checking.store(process.hProcess);
    WaitForSingleObject(process.hProcess, INFINITE);
    std::optional<unsigned char> byte = told_byte(told);
    CloseHandle(told);
    if (byte) return byte;
    // Killed, crashed, or ended before its verdict whatever its exit code:
    // nothing it found was said to be all well.
    DWORD code = 0;
    if (!GetExitCodeProcess(process.hProcess, &code)) code = 0;
    char text[192];
    std::snprintf(text, sizeof text,
                  "slidebridge-check: the check ended unexpectedly, before its verdict (exit code 0x%08lX): it was "
                  "stopped or it crashed. Start it again.\n",
                  static_cast<unsigned long>(code));
    write_output(text);
    return std::nullopt;
}

}  // namespace

bool checking_to_install() {
    wchar_t value[32];
    DWORD length = GetEnvironmentVariableW(checking_mark, value, 32);
    return length > 0 && length < 32 && std::wstring_view(value, length).ends_with(install_word);
}

bool is_checking_process() {
    wchar_t value[32];
    DWORD length = GetEnvironmentVariableW(checking_mark, value, 32);
    if (length == 0) return false;
    SetEnvironmentVariableW(checking_mark, nullptr);
    if (length < 32)
        verdict_pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(value, nullptr, 10)));
    // Not for the helper it starts: the window's process would then wait
    // for that one too.
    if (verdict_pipe != nullptr) SetHandleInformation(verdict_pipe, HANDLE_FLAG_INHERIT, 0);
    return true;
}

void tell_window_the_status(int status, after_check then) {
    if (verdict_pipe == nullptr) return;
    unsigned char choice = then == after_check::go_back ? go_back_bit : then == after_check::install ? install_bit : 0;
    unsigned char byte = static_cast<unsigned char>(status | choice);
    DWORD written = 0;
    WriteFile(verdict_pipe, &byte, 1, &written, nullptr);
    CloseHandle(verdict_pipe);
    verdict_pipe = nullptr;
}

int run_checking_process(std::atomic<bool>& closing, bool& go_back) {
    window_closing = &closing;
    SetConsoleCtrlHandler(while_checking, TRUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) make_inheritable(handle);

    std::optional<unsigned char> byte = check_in_process(startup, false);
    // i in the live view: the check once more, installing first, in a new
    // process that loads the DLLs the install puts in place.
    if (byte && (*byte & install_bit) && !closing.load()) byte = check_in_process(startup, true);
    if (!byte) return 1;
    go_back = (*byte & go_back_bit) != 0;
    return *byte & ~choice_bits;
}

}  // namespace check
