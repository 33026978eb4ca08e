// --install: copying the variant's DLLs and libusb-1.0.dll into the game's folder, keeping what they replace.
#include "install.h"

#include <windows.h>

#include <optional>

#include "backends/variants.h"
#include "paths.h"
#include "platform/win32/system_error.h"

namespace check {
namespace {

constexpr const wchar_t* copy_suffix = L".copying";

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The whole file, or nothing when it cannot be read.
bool read_file(const std::wstring& path, std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (1 << 30);
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                               got == bytes.size());
    }
    CloseHandle(file);
    return ok;
}

bool same_contents(const std::wstring& a, const std::wstring& b) {
    std::string first, second;
    return read_file(a, first) && read_file(b, second) && first == second;
}

// NAME.old, or NAME.old.2, NAME.old.3, ... when that is taken.
std::wstring kept_name(const std::wstring& target) {
    std::wstring name = target + L".old";
    for (int number = 2; GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; ++number)
        name = target + L".old." + std::to_wstring(number);
    return name;
}

std::wstring file_name(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

// What an OS error says about a file that could not be written at `target`.
file_fault fault_of(DWORD error, const std::wstring& target) {
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return file_fault::folder_in_way;
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return file_fault::held;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return file_fault::denied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return file_fault::disk_full;
    default:
        return file_fault::other;
    }
}

// Copies one file; returns its line, and what kept it from its place.
std::optional<install_failure> install_file(const std::wstring& source, const std::wstring& folder,
                                            std::string& line) {
    std::wstring name = file_name(source);
    std::wstring target = folder + name;
    if (same_path(source, target)) {
        line = utf8(name) + " is already in " + utf8(folder);
        return std::nullopt;
    }
    bool replacing = file_exists(target);
    if (replacing && same_contents(source, target)) {
        line = utf8(name) + " in " + utf8(folder) + " is this one already: left as it is";
        return std::nullopt;
    }
    // The step that failed, its line and what it means; what it leaves is
    // undone by the caller.
    auto failed = [&](const char* step) {
        DWORD error = GetLastError();
        std::string text = utf8_from_ansi(slidebridge::platform::system_error_text(error));
        line = "could not copy " + utf8(name) + " into " + utf8(folder) + ": " + step + " failed (" + text + ")";
        return install_failure{utf8(name), replacing, fault_of(error, target), text};
    };
    // Copied whole under a name the game never loads, then renamed: the
    // target is never half a DLL.
    std::wstring temporary = target + copy_suffix;
    if (!CopyFileW(source.c_str(), temporary.c_str(), FALSE)) {
        install_failure failure = failed("copying");
        DeleteFileW(temporary.c_str());
        return failure;
    }
    std::wstring kept;
    if (replacing) {
        kept = kept_name(target);
        if (!MoveFileExW(target.c_str(), kept.c_str(), 0)) {
            install_failure failure = failed("keeping the one there");
            DeleteFileW(temporary.c_str());
            return failure;
        }
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(), 0)) {
        install_failure failure = failed("renaming the copy");
        if (!kept.empty()) MoveFileExW(kept.c_str(), target.c_str(), 0);
        DeleteFileW(temporary.c_str());
        return failure;
    }
    line = "copied " + utf8(name) + " into " + utf8(folder) +
           (replacing ? "; the one it replaced is kept as " + utf8(file_name(kept)) : std::string());
    return std::nullopt;
}

}  // namespace

install_result install_files(int variant, const std::wstring& x86_folder, const std::wstring& x64_folder,
                             const std::wstring& game_folder) {
    install_result result;
    if (variant == 0) {
        result.lines.push_back("nothing was copied into " + utf8(game_folder) +
                               ": the controller's variant is not known, so neither pair of DLLs is the answer yet");
        return result;
    }
    using slidebridge::dll_file_name, slidebridge::word_size;
    const std::wstring sources[] = {x86_folder + dll_file_name(variant, word_size::x86),
                                    x64_folder + dll_file_name(variant, word_size::x64), x86_folder + L"libusb-1.0.dll"};
    for (const std::wstring& source : sources)
        if (!file_exists(source)) {
            result.lines.push_back("nothing was copied into " + utf8(game_folder) + ": " + utf8(source) +
                                   " is missing");
            result.missing = utf8(source);
            return result;
        }
    for (const std::wstring& source : sources) {
        std::string line;
        if (auto failure = install_file(source, game_folder, line)) result.failures.push_back(std::move(*failure));
        result.lines.push_back(std::move(line));
    }
    result.in_place = result.failures.empty();
    return result;
}

}  // namespace check
