// The report file for a help request: writing it, or a sentence on the folder to fix.
#include "report_file.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>

#include "device_names.h"
#include "options.h"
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

// Why the report could not be created at `full`: what is wrong there, and
// what the player can do about it.
struct report_fault {
    std::string reason;
    std::string advice;
};

report_fault report_failure(const std::wstring& full, DWORD error) {
    std::wstring folder = folder_of(full);
    DWORD folder_attributes = GetFileAttributesW(folder.c_str());
    DWORD file_attributes = GetFileAttributesW(full.c_str());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES || !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {"the folder " + utf8(folder) + " does not exist",
                "Create it, or name a file in a folder that exists with --report."};
    if (file_attributes != INVALID_FILE_ATTRIBUTES && (file_attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {"that is a folder",
                "Name a file with --report, for example " + utf8(full) + "\\slidebridge-check-report.txt."};
    if (error == ERROR_ACCESS_DENIED && file_attributes != INVALID_FILE_ATTRIBUTES &&
        (file_attributes & FILE_ATTRIBUTE_READONLY))
        return {"the file is read-only", "Name another file with --report."};
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
        return {"the folder " + utf8(folder) + " is not writable",
                "Name a file in a folder you can write to with --report, for example in your Documents folder."};
    if (error == ERROR_SHARING_VIOLATION)
        return {"another program has the file open", "Close it, or name another file with --report."};
    if (error == ERROR_DISK_FULL)
        return {"the disk is full", "Free some space, or name a file on another drive with --report."};
    return {"Windows refused it (os error " + std::to_string(error) + ")", "Name another file with --report."};
}

std::string failure_sentence(const std::wstring& full, const report_fault& fault) {
    return "The report could not be written to " + utf8(full) + ": " + fault.reason + ". " + fault.advice;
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

// One try at `full`: the report written, or why not.
struct report_try {
    bool ok = false;
    std::string said;    // the sentence of write_report
    std::string reason;  // why it could not be written, for a sentence that names several places
};

report_try write_report_at(const std::wstring& full, const std::string& text) {
    // Opened for reading too: a file that is there is written over only when
    // it is an earlier report, and nothing else gets in between.
    HANDLE file = CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        report_fault fault = report_failure(full, GetLastError());
        return {false, failure_sentence(full, fault), fault.reason};
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (!starts_as_report(file)) {
            CloseHandle(file);
            return {false, not_a_report(full), "a file of that name there is not a report of slidebridge-check"};
        }
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        report_fault fault = report_failure(full, error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
        return {false, failure_sentence(full, fault), fault.reason};
    }
    return {true, "report written to " + utf8(full), {}};
}

std::string render_report_text(const snapshot& view, const advice& notes, const std::wstring& tool_folder,
                               const std::wstring& work_folder) {
    report_context context{windows_version(), utf8(tool_folder), escape_controls(utf8(GetCommandLineW())), local_time(),
                           utf8(work_folder)};
    return render_report(view, notes, context);
}

std::wstring in_folder(std::wstring folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder + name;
}

// The user's Documents folder, empty when Windows names none.
std::wstring documents_folder() {
    wchar_t folder[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return {};
    return folder;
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
    report_try done = write_report_at(full, render_report_text(view, notes, tool_folder, work_folder));
    return {done.ok, std::move(done.said)};
}

report_result write_report_where_found(const std::wstring& path, const snapshot& view, const advice& notes,
                                       const std::wstring& tool_folder, const std::wstring& work_folder) {
    std::wstring first = full_path(path);
    if (names_a_device(path, first)) return {false, device_refused(path)};
    std::string text = render_report_text(view, notes, tool_folder, work_folder);
    report_try done = write_report_at(first, text);
    if (done.ok) return {true, std::move(done.said)};
    // The same name elsewhere; a name that is a folder's gives the usual one.
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    DWORD attributes = GetFileAttributesW(first.c_str());
    if (name.empty() || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)))
        name = default_report_name;
    std::string missed = utf8(first) + ": " + done.reason;
    for (const std::wstring& folder : {tool_folder, documents_folder()}) {
        if (folder.empty()) continue;
        std::wstring full = full_path(in_folder(folder, name));
        if (CompareStringOrdinal(full.c_str(), -1, first.c_str(), -1, TRUE) == CSTR_EQUAL) continue;
        report_try fallback = write_report_at(full, text);
        if (fallback.ok) return {true, fallback.said + " (it could not go to " + missed + ")"};
        missed += ", nor to " + utf8(full) + ": " + fallback.reason;
    }
    return {false, "The report could not be written to " + missed +
                       ". Name a file in a folder you can write to with --report."};
}

}  // namespace check
