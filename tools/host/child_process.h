// A child process talked to through pipes: its standard input and output
// are pipes whose other ends this process holds. Used by slidebridge-check
// for its 64-bit helper and by the Windows tests for a second host process.
#pragma once

#include <windows.h>

#include <string>

namespace host {

struct child_process {
    PROCESS_INFORMATION info{};  // both handles open; hThread resumes a child started suspended
    HANDLE input = nullptr;      // our end of its standard input; closing it tells the child we went
    HANDLE output = nullptr;     // our end of its standard output
};

struct child_options {
    HANDLE error_output = nullptr;  // its standard error: this handle, or its standard output when null
    const wchar_t* folder = nullptr;  // its current folder; null: this process's
    DWORD creation_flags = 0;       // for CreateProcessW: CREATE_SUSPENDED, CREATE_NO_WINDOW, ...
    DWORD output_buffer = 0;        // the output pipe's buffer in bytes; 0: the system's default
};

// The text as one word of a command line, as CommandLineToArgvW and the C
// runtime read it back: backslashes count only before a double quote, so
// those (and the ones before the closing quote, as in "Y:\\") are doubled
// and the quote escaped.
inline std::wstring quoted_argument(const std::wstring& text) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// Closes whichever of our handles of the child are open. The child itself
// runs on.
inline void close_child_handles(child_process& child) {
    for (HANDLE handle : {child.input, child.output, child.info.hThread, child.info.hProcess})
        if (handle != nullptr) CloseHandle(handle);
    child = {};
}

// Starts `program` with the command line `"program" arguments` and this
// process's environment. Returns 0, or the OS error of the step that failed
// (GetLastError then gives it too) with nothing left open.
inline DWORD start_child_process(const std::wstring& program, const std::wstring& arguments,
                                 const child_options& options, child_process& child) {
    child = {};
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_input = nullptr, child_output = nullptr, child_error = nullptr;
    if (!CreatePipe(&child.output, &child_output, &inherit, options.output_buffer)) return GetLastError();
    DWORD error = 0;
    if (!CreatePipe(&child_input, &child.input, &inherit, 0)) {
        error = GetLastError();
        child.input = nullptr;
    }
    if (error == 0) {
        // Only the child's ends are inherited.
        SetHandleInformation(child.output, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(child.input, HANDLE_FLAG_INHERIT, 0);
        HANDLE self = GetCurrentProcess();
        // Without a copy it may inherit, the child has no standard error.
        if (options.error_output != nullptr)
            DuplicateHandle(self, options.error_output, self, &child_error, 0, TRUE, DUPLICATE_SAME_ACCESS);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_input;
        startup.hStdOutput = child_output;
        startup.hStdError = options.error_output != nullptr ? child_error : child_output;
        std::wstring command = quoted_argument(program) + L" " + arguments;
        if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, options.creation_flags, nullptr,
                            options.folder, &startup, &child.info)) {
            error = GetLastError();
            child.info = {};
        }
    }
    // The child has its own copies of its ends now.
    for (HANDLE handle : {child_input, child_output, child_error})
        if (handle != nullptr) CloseHandle(handle);
    if (error != 0) {
        close_child_handles(child);
        SetLastError(error);
    }
    return error;
}

}  // namespace host
