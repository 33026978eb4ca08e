// The shared memory's folder and file, looked at as the library uses them.
#include "shared_memory_check.h"

#include <windows.h>

#include "paths.h"
#include "platform/platform.h"
#include "platform/win32/system_error.h"
#include "shared_block/shared_block.h"

namespace check {
namespace {

// Checks the path from the outside in: the folder's parent, the folder, then the file, and the
// first one of the wrong kind sets the fault and ends the search. A path that is missing at any
// level sets no fault. Only an existing file is opened, and the error of that open is sorted into
// held, denied or failed.
enum class kind { missing, file, folder };

kind kind_of(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // Any failure to read the attributes counts as missing, a denied one too, not just a path that
    // is absent.
    if (attributes == INVALID_FILE_ATTRIBUTES) return kind::missing;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? kind::folder : kind::file;
}

}  // namespace

block_facts look_at_shared_memory() {
    block_facts facts;
    auto folder = slidebridge::platform::block_folder();
    if (!folder) {
        facts.fault = block_facts::file_failed;
        facts.error = slidebridge::platform::system_error_text(folder.error());
        return facts;
    }
    std::string_view identifier = slidebridge::shared_block_identifier;
    // Widens the identifier char by char, which gives the right name only while it is plain ASCII.
    std::wstring file = *folder + std::wstring(identifier.begin(), identifier.end());
    // The folder's parent: what holds the folder once its trailing backslash is gone.
    std::wstring folder_path = without_trailing_slash(*folder);
    std::wstring temp = folder_of(folder_path);
    facts.temp_folder = utf8(temp);
    facts.folder = utf8(*folder);
    facts.file_name = std::string(identifier);
    // The parent comes first: if it is a file, the paths below it have no attributes and would
    // pass as merely missing, with no fault.
    if (kind_of(temp) == kind::file) {
        facts.fault = block_facts::temp_is_file;
    } else if (kind_of(folder_path) == kind::file) {
        facts.fault = block_facts::folder_is_file;
    } else if (kind file_kind = kind_of(file); file_kind == kind::folder) {
        facts.fault = block_facts::file_is_folder;
    } else if (file_kind == kind::file) {
        // The library's access and sharing: what keeps this open from
        // working keeps the library's from working.
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
        // Read before any other call can overwrite it; 0 stands for an open that worked.
        DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            facts.fault = block_facts::file_held;
        else if (error == ERROR_ACCESS_DENIED)
            facts.fault = block_facts::file_denied;
        else if (error != 0) {
            facts.fault = block_facts::file_failed;
            facts.error = slidebridge::platform::system_error_text(error);
        }
    }
    return facts;
}

}  // namespace check
