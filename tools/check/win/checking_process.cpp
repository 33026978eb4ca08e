// The window's process and the checking process: the mark the checking
// process is started with, and the window's side, which starts it and waits.
#include "checking_process.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "check_state.h"
#include "chuni_io_host.h"

namespace check {
namespace {

// In the checking process's environment only.
constexpr const wchar_t* checking_mark = L"SLIDEBRIDGE_CHECK_PROCESS";
// Its value when the check installs into the game's folder first.
constexpr const wchar_t* install_mark = L"install";

std::atomic<bool>* window_closing = nullptr;
std::atomic<HANDLE> checking{nullptr};  // the checking process while it runs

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

}  // namespace

bool is_checking_process() {
    if (GetEnvironmentVariableW(checking_mark, nullptr, 0) == 0) return false;
    SetEnvironmentVariableW(checking_mark, nullptr);
    return true;
}

bool checking_to_install() {
    wchar_t mark[16];
    DWORD length = GetEnvironmentVariableW(checking_mark, mark, 16);
    return length > 0 && length < 16 && std::wstring_view(mark, length) == install_mark;
}

namespace {

// Starts the checking process with `mark` and waits for it; its exit code,
// or 1 after a line on the output.
DWORD check_in_process(STARTUPINFOW& startup, const wchar_t* mark) {
    std::wstring program = host::module_path(nullptr);
    std::wstring command_line = GetCommandLineW();
    PROCESS_INFORMATION process{};
    SetEnvironmentVariableW(checking_mark, mark);
    BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
    DWORD error = GetLastError();
    SetEnvironmentVariableW(checking_mark, nullptr);
    if (!started) {
        write_message("slidebridge-check: cannot start the check (os error " + std::to_string(error) + ")\n");
        return 1;
    }
    CloseHandle(process.hThread);
    checking.store(process.hProcess);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(process.hProcess, &code)) code = 1;
    return code;
}

}  // namespace

int run_checking_process(std::atomic<bool>& closing) {
    window_closing = &closing;
    SetConsoleCtrlHandler(while_checking, TRUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) make_inheritable(handle);

    DWORD code = check_in_process(startup, L"1");
    if (code == install_asked_code && !closing.load()) code = check_in_process(startup, install_mark);
    if (code > 2) {
        char text[128];
        std::snprintf(text, sizeof text, "slidebridge-check: the check ended unexpectedly (exit code 0x%08lX)\n",
                      static_cast<unsigned long>(code));
        write_output(text);
        code = 1;
    }
    return static_cast<int>(code);
}

}  // namespace check
