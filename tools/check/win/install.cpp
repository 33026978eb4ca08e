// --install: the variant's DLLs and libusb-1.0.dll put into the game's
// folder as one transaction (install_plan.h), and what a later run does with
// an install that a kill or a power cut stopped.
#include "install.h"

#include <windows.h>

#include <cwchar>
#include <optional>

#include "backends/variants.h"
#include "install_plan.h"
#include "paths.h"
#include "platform/win32/system_error.h"

namespace check {
namespace {

// The test build only: ends the process, as a kill would, once the step
// named by SLIDEBRIDGE_CHECK_STOP_AT (1 for the first) is done, so that a
// test can look at the folder after each step.
void step_done() {
#ifdef SLIDEBRIDGE_CHECK_STOPS
    static int steps = 0;
    wchar_t value[16];
    DWORD length = GetEnvironmentVariableW(L"SLIDEBRIDGE_CHECK_STOP_AT", value, 16);
    if (length > 0 && length < 16 && ++steps == std::wcstol(value, nullptr, 10))
        TerminateProcess(GetCurrentProcess(), 0);
#endif
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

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

bool write_all(HANDLE file, const char* bytes, std::size_t size) {
    DWORD written = 0;
    if (size == 0) return true;
    if (WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size) return true;
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DISK_FULL);
    return false;
}

// Writes `bytes` as the new file `path` and flushes them to the disk, in two
// halves with a step between them (a stop there leaves a copy cut short).
// Returns 0, or the OS error.
DWORD write_flushed(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    std::size_t half = bytes.size() / 2;
    bool ok = write_all(file, bytes.data(), half);
    if (ok) step_done();
    ok = ok && write_all(file, bytes.data() + half, bytes.size() - half) && FlushFileBuffers(file);
    DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    return error;
}

// Renames within the folder, on the disk before it returns. Returns 0, or the OS error.
DWORD rename_file(const std::wstring& folder, const std::string& from, const std::string& to) {
    if (!MoveFileExW((folder + from_utf8(from)).c_str(), (folder + from_utf8(to)).c_str(), MOVEFILE_WRITE_THROUGH))
        return GetLastError();
    step_done();
    return 0;
}

std::wstring file_name(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

std::string os_text(DWORD error) { return utf8_from_ansi(slidebridge::platform::system_error_text(error)); }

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

names_present present_names(const std::wstring& folder, const journal_entry& entry) {
    return {exists(folder + from_utf8(entry.target)),
            exists(folder + from_utf8(entry.target + std::string(staged_suffix))),
            !entry.kept.empty() && exists(folder + from_utf8(entry.kept))};
}

// A rename of a journal's file that failed: which file, and the OS error.
struct move_error {
    std::string file;
    DWORD error = 0;
};

// Each file of the journal renamed into place; the first that fails ends it.
std::optional<move_error> swap_in(const std::wstring& folder, const std::vector<journal_entry>& entries) {
    for (const journal_entry& entry : entries)
        for (const file_move& move : moves_forward(entry, stage_of(entry, present_names(folder, entry))))
            if (DWORD error = rename_file(folder, move.from, move.to); error != 0)
                return move_error{entry.target, error};
    return std::nullopt;
}

// Each file of the journal back as it was; then the journal, then the
// copies, which without a journal a later run deletes too. The first
// rename that fails ends it, and the journal stays.
std::optional<move_error> swap_out(const std::wstring& folder, const std::vector<journal_entry>& entries) {
    for (const journal_entry& entry : entries) {
        file_stage stage = stage_of(entry, present_names(folder, entry));
        if (stage == file_stage::unknown) return move_error{entry.target, ERROR_FILE_NOT_FOUND};
        for (const file_move& move : moves_back(entry, stage))
            if (DWORD error = rename_file(folder, move.from, move.to); error != 0)
                return move_error{entry.target, error};
    }
    DeleteFileW((folder + from_utf8(std::string(journal_name))).c_str());
    for (const journal_entry& entry : entries)
        DeleteFileW((folder + from_utf8(entry.target + std::string(staged_suffix))).c_str());
    return std::nullopt;
}

// A file to put in place.
struct planned {
    std::wstring source;
    std::string bytes;
    journal_entry entry;
};

// The line and the failure for a file whose step failed; the folder is as it was.
void add_failure(install_result& result, const planned& file, const std::wstring& folder, const char* step,
                 DWORD error) {
    std::string text = os_text(error);
    result.lines.push_back("could not copy " + file.entry.target + " into " + utf8(folder) + ": " + step +
                           " failed (" + text + ")");
    result.failures.push_back(
        {file.entry.target, !file.entry.kept.empty(), fault_of(error, folder + from_utf8(file.entry.target)), text});
}

// Every new file written and flushed, then the journal; none of the game's
// files is touched. Returns false, with nothing left behind, when one fails.
bool stage(std::vector<planned>& files, const std::wstring& folder, install_result& result) {
    std::vector<journal_entry> entries;
    for (const planned& file : files) entries.push_back(file.entry);
    // The journal first: copies without one are an install's leftovers to any later run.
    auto discard = [&] {
        DeleteFileW((folder + from_utf8(std::string(journal_name))).c_str());
        for (const planned& file : files)
            DeleteFileW((folder + from_utf8(file.entry.target + std::string(staged_suffix))).c_str());
    };
    for (const planned& file : files) {
        std::wstring staged = folder + from_utf8(file.entry.target + std::string(staged_suffix));
        if (DWORD error = write_flushed(staged, file.bytes); error != 0) {
            add_failure(result, file, folder, "writing the copy", error);
            discard();
            return false;
        }
        step_done();
    }
    if (DWORD error = write_flushed(folder + from_utf8(std::string(journal_name)), format_journal(entries));
        error != 0) {
        add_failure(result, files.front(), folder, "writing the install's journal", error);
        discard();
        return false;
    }
    step_done();
    return true;
}

// The files renamed into place, the journal deleted last. When a rename
// fails, every file goes back as it was; when that fails too, the journal
// stays for the next run.
void swap(const std::vector<planned>& files, const std::wstring& folder, install_result& result) {
    std::vector<journal_entry> entries;
    for (const planned& file : files) entries.push_back(file.entry);
    std::optional<move_error> failed = swap_in(folder, entries);
    if (!failed) {
        DeleteFileW((folder + from_utf8(std::string(journal_name))).c_str());
        step_done();
        for (const planned& file : files)
            result.lines.push_back("copied " + file.entry.target + " into " + utf8(folder) +
                                   (file.entry.kept.empty() ? std::string()
                                                            : "; the one it replaced is kept as " + file.entry.kept));
        return;
    }
    for (const planned& file : files)
        if (file.entry.target == failed->file)
            add_failure(result, file, folder,
                        file.entry.kept.empty() || present_names(folder, file.entry).kept ? "putting the copy in place"
                                                                                     : "keeping the one there",
                        failed->error);
    if (std::optional<move_error> undo = swap_out(folder, entries))
        result.lines.push_back(utf8(folder) + " is left part-installed: " + undo->file + " could not be put back (" +
                               os_text(undo->error) + "); the next run of slidebridge-check finishes or undoes it");
    else
        result.lines.push_back("nothing in " + utf8(folder) +
                               " was changed: an install puts all of its files in place or none");
}

// The files that are not in the game's folder as they are at their source;
// false after the line and failure of one that cannot go there.
bool plan(const std::wstring (&sources)[3], const std::wstring& folder, std::vector<planned>& files,
          install_result& result) {
    for (const std::wstring& source : sources) {
        std::wstring name = file_name(source);
        std::wstring target = folder + name;
        if (same_path(source, target)) {
            result.lines.push_back(utf8(name) + " is already in " + utf8(folder));
            continue;
        }
        planned file{source, {}, {utf8(name), {}}};
        bool replacing = exists(target);
        if (!read_file(source, file.bytes)) {
            add_failure(result, file, folder, "reading it from its folder", GetLastError());
            return false;
        }
        std::string there;
        if (replacing && read_file(target, there) && there == file.bytes) {
            result.lines.push_back(utf8(name) + " in " + utf8(folder) + " is this one already: left as it is");
            continue;
        }
        if (replacing) {
            if (GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
                add_failure(result, file, folder, "writing the copy", ERROR_ALREADY_EXISTS);
                return false;
            }
            auto taken = [&](const std::string& kept) { return exists(folder + from_utf8(kept)); };
            file.entry.kept = kept_name(utf8(name), taken);
        }
        files.push_back(std::move(file));
    }
    return true;
}

// The names of the folder's NAME.copying files of an install.
std::vector<std::string> stray_copies(const std::wstring& folder) {
    std::vector<std::string> copies;
    for (const std::string& name : installed_names())
        if (exists(folder + from_utf8(name + std::string(staged_suffix))))
            copies.push_back(name + std::string(staged_suffix));
    return copies;
}

std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t index = 0; index < names.size(); ++index)
        text += (index == 0 ? "" : index + 1 == names.size() ? " and " : ", ") + names[index];
    return text;
}

// A complete journal's install finished; undone when a file cannot go in.
void finish_install(const std::vector<journal_entry>& entries, const std::wstring& folder, install_result& result) {
    std::string shown = utf8(folder);
    std::vector<std::string> names, kept;
    for (const journal_entry& entry : entries) {
        names.push_back(entry.target);
        if (!entry.kept.empty()) kept.push_back(entry.kept);
    }
    std::optional<move_error> failed = swap_in(folder, entries);
    if (!failed) {
        DeleteFileW((folder + from_utf8(std::string(journal_name))).c_str());
        std::string kept_text = kept.empty() ? std::string() : "; the ones replaced are kept as " + joined_names(kept);
        result.lines.push_back("an earlier install into " + shown +
                               " was cut short after it had written its files: it was finished, " +
                               joined_names(names) + (names.size() == 1 ? " is" : " are") + " in place" + kept_text);
        return;
    }
    std::string why = failed->file + ": " + os_text(failed->error);
    if (!swap_out(folder, entries)) {
        result.lines.push_back("an earlier install into " + shown + " was cut short and could not be finished (" +
                               why + "): it was undone, so the folder is as it was before it");
        return;
    }
    result.lines.push_back("an earlier install into " + shown + " was cut short and could be neither finished nor "
                           "undone (" + why + "): the next run of slidebridge-check tries again");
    result.failures.push_back({failed->file, true, fault_of(failed->error, folder + from_utf8(failed->file)),
                               os_text(failed->error)});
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
                                    x64_folder + dll_file_name(variant, word_size::x64),
                                    x86_folder + L"libusb-1.0.dll"};
    for (const std::wstring& source : sources)
        if (!file_exists(source)) {
            result.lines.push_back("nothing was copied into " + utf8(game_folder) + ": " + utf8(source) +
                                   " is missing");
            result.missing = utf8(source);
            return result;
        }
    std::vector<planned> files;
    if (!plan(sources, game_folder, files, result)) return result;
    if (!files.empty()) {
        if (!stage(files, game_folder, result)) return result;
        swap(files, game_folder, result);
    }
    result.in_place = result.failures.empty();
    return result;
}

install_result recover_install(const std::wstring& game_folder) {
    install_result result;
    std::wstring journal_path = game_folder + from_utf8(std::string(journal_name));
    std::string text;
    bool journal_file = exists(journal_path);
    auto journal = journal_file && read_file(journal_path, text) ? parse_journal(text) : std::nullopt;
    std::vector<std::string> copies = stray_copies(game_folder);
    std::vector<file_stage> stages;
    if (journal)
        for (const journal_entry& entry : *journal)
            stages.push_back(stage_of(entry, present_names(game_folder, entry)));
    std::string folder = utf8(game_folder);
    switch (recovery_for(journal, journal_file, !copies.empty(), stages)) {
    case recovery::nothing:
        break;
    case recovery::discard_copies:
        DeleteFileW(journal_path.c_str());
        for (const std::string& copy : copies) DeleteFileW((game_folder + from_utf8(copy)).c_str());
        if (journal_file) copies.push_back(std::string(journal_name));
        result.lines.push_back("an earlier install into " + folder +
                               " was cut short before it changed any file of the game: removed " +
                               joined_names(copies) + ", so the folder is as it was before it");
        break;
    case recovery::finish:
        finish_install(*journal, game_folder, result);
        break;
    case recovery::leave:
        result.lines.push_back(folder + std::string(journal_name) +
                               " is left by an install that was cut short, but its files were changed since, so "
                               "nothing was touched: put the files as you want them, then delete it");
        break;
    }
    return result;
}

}  // namespace check
