// Paths and text as the tool's Windows side needs them: UTF-8 and wide
// text, full paths of any length, files that exist.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace check {

// UTF-8 of a wide text.
std::string utf8(const std::wstring& text);
// The wide text of UTF-8.
std::wstring from_utf8(const std::string& text);

// UTF-8 of text in the ANSI code page, as Windows' error texts
// (FormatMessageA) come.
std::string utf8_from_ansi(const std::string& text);

// A line a DLL wrote, as UTF-8: kept where it is UTF-8 already (the
// library's own texts, a SLIDEBRIDGE_LOG value), else read in the ANSI code
// page (a Windows error text it quotes).
std::string dll_line_text(std::string_view line);

bool file_exists(const std::wstring& path);

// An absolute folder with a trailing backslash, of any length.
std::wstring full_folder(const std::wstring& folder);

// An absolute path of a file, of any length.
std::wstring full_path(const std::wstring& path);

// The current folder, without a trailing backslash (but a drive's root).
std::wstring current_folder();

// The folder without its trailing slashes (a drive's root keeps its own).
std::wstring without_trailing_slash(std::wstring folder);

// The folder part of a path, without its trailing backslash.
std::wstring folder_of(const std::wstring& path);

// The names of the files in `folder` (with a trailing backslash) that match
// `pattern` ("slidebridge-*.dll") and end in `extension` (".dll"), sorted.
std::vector<std::string> file_names(const std::wstring& folder, const std::wstring& pattern,
                                    const std::wstring& extension);

}  // namespace check
