#include "fake_block_os.h"

#include "platform/platform.h"

namespace {

fake_block_os::script current;
int open_count = 0;
bool last_file_created = false;
std::vector<std::string> call_log;
alignas(16) unsigned char view_memory[4096];

// Built from the count after it was raised, so the first handle is 0x1001 and never null. It
// points at nothing and must not be dereferenced.
void* token() { return reinterpret_cast<void*>(0x1000 + open_count); }

}  // namespace

namespace fake_block_os {

void reset(const script& s) {
    current = s;
    open_count = 0;
    call_log.clear();
}
int open_handles() { return open_count; }
std::vector<std::string> calls() { return call_log; }

}  // namespace fake_block_os

namespace slidebridge::platform {

std::uint32_t ensure_block_folder() {
    call_log.push_back("folder");
    return current.folder_error;
}

std::expected<os_handle, std::uint32_t> open_block_file(std::string_view, bool create_new) {
    call_log.push_back(create_new ? "create_file" : "open_file");
    std::uint32_t error = create_new ? current.create_file_error : current.open_file_error;
    if (error != 0) return std::unexpected(error);
    // The mapping call gets no hint which path it is on, so it picks its scripted error by how the
    // last file was opened.
    last_file_created = create_new;
    ++open_count;
    return token();
}

std::expected<os_handle, std::uint32_t> create_block_mapping(os_handle, std::uint64_t, std::string_view) {
    call_log.push_back("mapping");
    std::uint32_t error = last_file_created ? current.create_mapping_error : current.open_mapping_error;
    if (error != 0) return std::unexpected(error);
    ++open_count;
    return token();
}

std::expected<void*, std::uint32_t> map_block_view(os_handle) {
    call_log.push_back("view");
    if (current.map_view_error != 0) return std::unexpected(current.map_view_error);
    ++open_count;
    return static_cast<void*>(view_memory);
}

std::expected<std::size_t, std::uint32_t> block_region_size(const void*) {
    call_log.push_back("region");
    if (current.region_error != 0) return std::unexpected(current.region_error);
    return current.region_size;
}

void unmap_block_view(void*) {
    call_log.push_back("unmap");
    // There is no floor: one release too many makes the count negative.
    --open_count;
}
void close_os_handle(os_handle) {
    call_log.push_back("close");
    --open_count;
}
void retire_block_file(std::string_view) { call_log.push_back("retire"); }

// Windows' numbers, as the scripts' codes are.
bool is_file_exists_error(std::uint32_t code) { return code == 80 || code == 183; }
// Code 80 means only that the file exists, while 183 satisfies both checks.
bool is_name_taken_error(std::uint32_t code) { return code == 183; }
std::uint32_t file_not_found_error() { return 2; }

}  // namespace slidebridge::platform
