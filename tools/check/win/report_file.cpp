// The report file for a help request: writing it, or a sentence on the folder to fix.
#include "report_file.h"

#include <windows.h>

#include <cstdio>

#include "device_names.h"
#include "paths.h"
#include "render.h"
#include "versions.h"
#include "words.h"

namespace check {
namespace {

std::string local_time() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

// Why the report could not be created at `full`, in a sentence that names
// the folder to fix.
std::string report_failure(const std::wstring& full, DWORD error) {
    std::string start = "The report could not be written to " + utf8(full) + ": ";
    std::wstring folder = folder_of(full);
    DWORD folder_attributes = GetFileAttributesW(folder.c_str());
    DWORD file_attributes = GetFileAttributesW(full.c_str());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES || !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY))
        return start + "the folder " + utf8(folder) +
               " does not exist. Create it, or name a file in a folder that exists with --report.";
    if (file_attributes != INVALID_FILE_ATTRIBUTES && (file_attributes & FILE_ATTRIBUTE_DIRECTORY))
        return start + "that is a folder. Name a file with --report, for example " + utf8(full) +
               "\\slidebridge-check-report.txt.";
    if (error == ERROR_ACCESS_DENIED && file_attributes != INVALID_FILE_ATTRIBUTES &&
        (file_attributes & FILE_ATTRIBUTE_READONLY))
        return start + "the file is read-only. Name another file with --report.";
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
        return start + "the folder " + utf8(folder) +
               " is not writable. Name a file in a folder you can write to with --report, for example in your "
               "Documents folder.";
    if (error == ERROR_SHARING_VIOLATION)
        return start + "another program has the file open. Close it, or name another file with --report.";
    if (error == ERROR_DISK_FULL)
        return start + "the disk is full. Free some space, or name a file on another drive with --report.";
    return start + "Windows refused it (os error " + std::to_string(error) + "). Name another file with --report.";
}

// Whether the open file starts as a report of this tool; reads from its start.
bool starts_as_report(HANDLE file) {
    char start[64];
    DWORD got = 0;
    if (!ReadFile(file, start, sizeof start, &got, nullptr)) return false;
    return is_report_start(std::string_view(start, got));
}

// A device's name: opening it could wait for ever (CON, COM1) or write
// nowhere (NUL).
bool names_a_device(const std::wstring& path, const std::wstring& full) {
    return is_device_name(utf8(path)) || is_device_name(utf8(full));
}

std::string device_refused(const std::wstring& path) {
    return utf8(path) + " is the name of a device in Windows, not of a file, so no report goes there: name a file "
                        "with --report, for example slidebridge-check-report.txt.";
}

std::string not_a_report(const std::wstring& full) {
    return utf8(full) + " is not a report of slidebridge-check, so it was left as it is: name a new file with "
                        "--report.";
}

}  // namespace

std::string refuse_report_file(const std::wstring& path) {
    std::wstring full = full_path(path);
    if (names_a_device(path, full)) return device_refused(path);
    HANDLE file = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    // No file, or one that cannot be read: writing it says why.
    if (file == INVALID_HANDLE_VALUE) return {};
    bool report = starts_as_report(file);
    CloseHandle(file);
    return report ? std::string() : not_a_report(full);
}

report_result write_report(const std::wstring& path, const snapshot& view, const advice& notes,
                           const std::wstring& tool_folder, const std::wstring& work_folder) {
    std::wstring full = full_path(path);
    if (names_a_device(path, full)) return {false, device_refused(path)};
    report_context context{windows_version(), utf8(tool_folder), escape_controls(utf8(GetCommandLineW())), local_time(),
                           utf8(work_folder)};
    std::string text = render_report(view, notes, context);
    // Opened for reading too: a file that is there is written over only when
    // it is an earlier report, and nothing else gets in between.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {false, report_failure(full, GetLastError())};
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (!starts_as_report(file)) {
            CloseHandle(file);
            return {false, not_a_report(full)};
        }
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) return {false, report_failure(full, error == ERROR_SUCCESS ? ERROR_DISK_FULL : error)};
    return {true, "report written to " + utf8(full)};
}

}  // namespace check
