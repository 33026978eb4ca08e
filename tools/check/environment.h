// What slidebridge-check finds around the DLLs: the key bindings, the log
// filter, the files and their versions, Windows, and the report file it
// writes for a help request. Also the text and path chores these need.
#pragma once

#include <string>
#include <vector>

#include "snapshot.h"

namespace check {

// UTF-8 of a wide text.
std::string utf8(const std::wstring& text);
// The wide text of UTF-8.
std::wstring from_utf8(const std::string& text);

bool file_exists(const std::wstring& path);

// An absolute folder with a trailing backslash, of any length.
std::wstring full_folder(const std::wstring& folder);

// An absolute path of a file, of any length.
std::wstring full_path(const std::wstring& path);

// The current folder, without a trailing backslash (but a drive's root).
std::wstring current_folder();

// The folder without its trailing slashes (a drive's root keeps its own).
std::wstring without_trailing_slash(std::wstring folder);

// The version in a file's version resource: its product version text, else
// its file version numbers; a sentence when the file has no version resource.
std::string file_version(const std::wstring& path);

// "Windows 10.0 build 19045", with Wine's version when it runs under Wine.
std::string windows_version();

bool under_wine();

// The JVS side's keys as the x64 DLL reads them, with their names on this
// keyboard.
key_bindings read_key_bindings();

// Both DLLs read SLIDEBRIDGE_LOG when they are attached; "info" shows the
// input thread's start too, unless the player set a value of their own.
// Sets the variable where it is unset and notes the value in `facts`.
void choose_log_filter(snapshot& facts);

// The DLLs of the variant, the helper at `helper_path` and libusb as they
// were found, with their versions: the x86 DLL first, then the x64 DLL.
std::vector<file_facts> list_files(const std::wstring& x86_folder, const std::wstring& x64_folder,
                                   const std::wstring& helper_path, int variant);

// For --version: the DLLs of both variants, the helper and libusb, a line
// each; `libusb_version` is what libusb_get_version gave, empty for nothing.
std::string file_versions_text(const std::wstring& x86_folder, const std::wstring& x64_folder,
                               const std::wstring& helper_path, const std::string& libusb_version);

struct report_result {
    bool ok = false;
    std::string said;  // the sentence for the player: where it went, or why it could not be written
};

// Writes the report file; `work_folder` is the folder the tool was started
// in, which a game folder's check leaves for the game's.
report_result write_report(const std::wstring& path, const snapshot& view, const std::wstring& tool_folder,
                           const std::wstring& work_folder);

}  // namespace check
