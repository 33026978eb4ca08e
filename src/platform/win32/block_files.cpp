// Files and the named mapping behind the shared input block.
#include <windows.h>

#include "platform/platform.h"

namespace slidebridge::platform {
namespace {

constexpr const wchar_t* block_folder_name = L"slidebridge";

// Widens value by value with no code page, so only 7-bit text comes out right.
std::wstring widen_ascii(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

// Returns the folder with a trailing backslash, so block_file_path can append a bare file name. It
// only builds the text; the folder may not exist until ensure_block_folder has run.
std::expected<std::wstring, std::uint32_t> block_folder() {
    // The temporary path may be longer than MAX_PATH: a call with no buffer
    // gives the size it needs, terminator included.
    DWORD needed = GetTempPathW(0, nullptr);
    if (needed == 0) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    std::wstring folder(needed, L'\0');
    DWORD length = GetTempPathW(needed, folder.data());
    if (length == 0) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    // It changed between the calls and no longer fits.
    if (length >= needed) return std::unexpected(static_cast<std::uint32_t>(ERROR_INSUFFICIENT_BUFFER));
    folder.resize(length);
    if (folder.back() != L'\\') folder += L'\\';
    folder += block_folder_name;
    folder += L'\\';
    return folder;
}

namespace {

std::expected<std::wstring, std::uint32_t> block_file_path(std::string_view identifier) {
    auto folder = block_folder();
    if (!folder) return folder;
    return *folder + widen_ascii(identifier);
}

bool is_folder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
    // test a missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates the folder and its missing parents, one level at a time.
std::uint32_t create_folders(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    if (path.empty() || is_folder(path)) return 0;
    std::size_t parent_end = path.find_last_of(L"\\/");
    // Stops the recursion at a drive root. For C:\Temp\slidebridge the last separator is at 7, so
    // C:\Temp is handled first; there it is at 2, right after the colon, and the drive itself is
    // never passed to CreateDirectoryW. The test for a position above 0 keeps the index in range
    // for a path such as \name.
    if (parent_end != std::wstring::npos && parent_end > 0 && path[parent_end - 1] != L':') {
        if (std::uint32_t code = create_folders(path.substr(0, parent_end)); code != 0) return code;
    }
    if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
    DWORD code = GetLastError();
    // Another process may have made the folder since the check above, which is as good as making
    // it here. A plain file of that name gives the same code, hence the second look.
    if (code == ERROR_ALREADY_EXISTS && is_folder(path)) return 0;
    return code;
}

}  // namespace

std::uint32_t ensure_block_folder() {
    auto folder = block_folder();
    if (!folder) return folder.error();
    return create_folders(*folder);
}

// With `create_new`, CREATE_NEW makes the existence check and the creation one step, so of two
// processes racing for the block just one succeeds. The other gets a code that
// is_file_exists_error recognizes and can open the file instead.
std::expected<os_handle, std::uint32_t> open_block_file(std::string_view identifier, bool create_new) {
    auto path = block_file_path(identifier);
    if (!path) return std::unexpected(path.error());
    // Sharing delete access matters here: without it, retire_block_file could not open the file
    // for deletion or rename it while another holder has it open.
    HANDLE file = CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              create_new ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    return file;
}

std::expected<os_handle, std::uint32_t> create_block_mapping(os_handle file, std::uint64_t size,
                                                             std::string_view identifier) {
    std::wstring name = widen_ascii(identifier);
    // The size goes in as two 32-bit halves: 4096 gives 0 and 4096. A file shorter than the size
    // is extended to it, which is how a newly created, empty file gets its length.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                        static_cast<DWORD>(size), name.c_str());
    // An existing object of that name is handed back with ERROR_ALREADY_EXISTS
    // set: that is the block another holder made, and counts as success.
    if (mapping == nullptr) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    return mapping;
}

std::expected<void*, std::uint32_t> map_block_view(os_handle mapping) {
    // Offset 0 and length 0 map the whole object, so a holder that opens an existing block sees
    // all of it without knowing its size.
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    return view;
}

std::expected<std::size_t, std::uint32_t> block_region_size(const void* view) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(view, &info, sizeof info) < sizeof info)
        return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    // Counted in whole pages, not in the bytes asked for: with 4096-byte pages, a 100-byte block
    // gives 4096.
    return info.RegionSize;
}

void unmap_block_view(void* view) { UnmapViewOfFile(view); }

void close_os_handle(os_handle handle) { CloseHandle(handle); }

// Frees the block's file name while other holders may still have the file open. Failures are
// dropped, as there is nothing to undo.
void retire_block_file(std::string_view identifier) {
    auto path = block_file_path(identifier);
    if (!path) return;
    HANDLE file = CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::wstring retired = *path + L"_deleted";
    // A file marked for deletion keeps its name until its last handle closes, and until then a
    // CREATE_NEW on that name fails. Moving it aside first lets the next holder create a new file
    // at once. Replacing covers a file left over from an earlier retirement.
    MoveFileExW(path->c_str(), retired.c_str(), MOVEFILE_REPLACE_EXISTING);
    // Closing this handle sets off the delete-on-close; the file itself goes once the other
    // holders have closed theirs.
    CloseHandle(file);
}

bool is_file_exists_error(std::uint32_t code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

bool is_name_taken_error(std::uint32_t code) { return code == ERROR_ALREADY_EXISTS; }

std::uint32_t file_not_found_error() { return ERROR_FILE_NOT_FOUND; }

}  // namespace slidebridge::platform
