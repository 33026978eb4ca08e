// Paths and text: UTF-8 and wide text, full paths of any length.
#include "paths.h"

#include <windows.h>

#include <algorithm>

namespace check {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length, nullptr,
                        nullptr);
    return converted;
}

namespace {

// `text` in the code page `code_page`, as wide text.
std::wstring widened(UINT code_page, const std::string& text) {
    if (text.empty()) return {};
    int length = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

}  // namespace

std::wstring from_utf8(const std::string& text) { return widened(CP_UTF8, text); }

std::string utf8_from_ansi(const std::string& text) { return utf8(widened(CP_ACP, text)); }

std::string dll_line_text(std::string_view line) {
    bool is_utf8 = line.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(),
                                                       static_cast<int>(line.size()), nullptr, 0) != 0;
    return is_utf8 ? std::string(line) : utf8_from_ansi(std::string(line));
}

bool file_exists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring full_folder(const std::wstring& folder) {
    // GetFullPathNameW gives the length it needs, terminator included, when
    // the buffer is too small: the path may be longer than MAX_PATH.
    DWORD needed = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    DWORD length = needed == 0 ? 0 : GetFullPathNameW(folder.c_str(), needed, full.data(), nullptr);
    std::wstring result = length == 0 || length >= needed ? folder : full.substr(0, length);
    if (!result.empty() && result.back() != L'\\' && result.back() != L'/') result += L'\\';
    return result;
}

std::wstring full_path(const std::wstring& path) {
    std::wstring full = full_folder(path);
    full.pop_back();  // full_folder adds a backslash
    return full;
}

std::wstring without_trailing_slash(std::wstring folder) {
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

std::wstring folder_of(const std::wstring& path) {
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : without_trailing_slash(path.substr(0, slash + 1));
}

std::wstring current_folder() {
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(needed, L'\0');
    DWORD length = needed == 0 ? 0 : GetCurrentDirectoryW(needed, folder.data());
    folder.resize(length < needed ? length : 0);
    return folder;
}

std::vector<std::string> file_names(const std::wstring& folder, const std::wstring& pattern,
                                    const std::wstring& extension) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // The pattern's extension also matches longer ones through the
        // files' short names ("*.dll" finds "x.dll.old"): only whole ones.
        std::wstring name = found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY || name.size() < extension.size() ||
            CompareStringOrdinal(name.c_str() + name.size() - extension.size(), -1, extension.c_str(), -1, TRUE) !=
                CSTR_EQUAL)
            continue;
        names.push_back(utf8(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace check
