/*
 * Gives each caller its own handle on one named block, creating the block or joining the one that
 * exists. acquire_shared_block tries create_block first, and only an identifier_exists result
 * sends it on to open_block. Both take the same steps, folder, file, mapping, view, with map_block
 * doing the last two. Errors travel as a kind with an OS code and become text only at the end.
 * release_shared_block gives everything back, and for an owner it retires the backing file first.
 */
#include "shared_block/shared_block.h"

namespace slidebridge {
namespace {

enum class block_error_kind { identifier_exists, creating_failed, opening_failed, unexpected_os_error };

struct block_error {
    block_error_kind kind;
    // Stays 0 for identifier_exists, whose message names no code.
    std::uint32_t code = 0;
};

std::string block_error_message(const block_error& error) {
    std::string message = "Failed to create/open shared memory ";
    message += shared_block_identifier;
    message += ": ";
    switch (error.kind) {
    case block_error_kind::identifier_exists:
        message += "Shared memory OS specific ID already exists";
        break;
    case block_error_kind::creating_failed:
        message += "Creating the shared memory failed, os error " + std::to_string(error.code);
        break;
    case block_error_kind::opening_failed:
        message += "Opening the shared memory failed, os error " + std::to_string(error.code);
        break;
    case block_error_kind::unexpected_os_error:
        message += "An unexpected OS error occurred, os error " + std::to_string(error.code);
        break;
    }
    return message;
}

// Maps the mapping over an open file and the view; on failure closes what it
// opened, the file handle included. `failed` is the error kind of this path.
std::expected<block_handle, block_error> map_block(platform::os_handle file, std::size_t size,
                                                   block_error_kind failed) {
    auto mapping = platform::create_block_mapping(file, size, shared_block_identifier);
    if (!mapping) {
        platform::close_os_handle(file);
        if (platform::is_name_taken_error(mapping.error())) return std::unexpected(block_error{block_error_kind::identifier_exists});
        return std::unexpected(block_error{failed, mapping.error()});
    }
    auto view = platform::map_block_view(*mapping);
    if (!view) {
        platform::close_os_handle(*mapping);
        platform::close_os_handle(file);
        return std::unexpected(block_error{failed, view.error()});
    }
    // The length is left at 0 and the owner flag at false: create_block and open_block each set
    // their own length, and acquire_shared_block sets the flag and the identifier.
    block_handle handle;
    handle.view = static_cast<std::uint8_t*>(*view);
    handle.mapping = *mapping;
    handle.file = file;
    return handle;
}

std::expected<block_handle, block_error> create_block(std::size_t size) {
    // Has to come first, as opening a file does not create the folders above it.
    if (std::uint32_t code = platform::ensure_block_folder(); code != 0)
        return std::unexpected(block_error{block_error_kind::unexpected_os_error, code});
    // The file decides who creates the block: if it is already there, this fails and the error
    // kind tells acquire_shared_block to open it instead.
    auto file = platform::open_block_file(shared_block_identifier, true);
    if (!file) {
        if (platform::is_file_exists_error(file.error())) return std::unexpected(block_error{block_error_kind::identifier_exists});
        return std::unexpected(block_error{block_error_kind::creating_failed, file.error()});
    }
    auto handle = map_block(*file, size, block_error_kind::creating_failed);
    if (handle) handle->length = size;
    return handle;
}

std::expected<block_handle, block_error> open_block(std::size_t size) {
    if (std::uint32_t code = platform::ensure_block_folder(); code != 0)
        return std::unexpected(block_error{block_error_kind::unexpected_os_error, code});
    auto file = platform::open_block_file(shared_block_identifier, false);
    if (!file) {
        if (platform::is_file_exists_error(file.error())) return std::unexpected(block_error{block_error_kind::identifier_exists});
        // Whatever the OS said, an open that finds no usable file reports "not found".
        return std::unexpected(block_error{block_error_kind::opening_failed, platform::file_not_found_error()});
    }
    auto handle = map_block(*file, size, block_error_kind::opening_failed);
    if (!handle) return handle;
    // The block may have been made with another size than the one asked for here, so the length is
    // read from the mapped view. It is a whole number of pages and can be larger than the request.
    auto region = platform::block_region_size(handle->view);
    if (!region) {
        release_shared_block(*handle);  // not an owner yet: unmaps and closes only
        return std::unexpected(block_error{block_error_kind::unexpected_os_error, region.error()});
    }
    handle->length = *region;
    return handle;
}

}  // namespace

// Ownership is what the caller says, not who made the block: a caller that opened an existing
// block with `is_owner` set still retires the file on release.
std::expected<block_handle, std::string> acquire_shared_block(bool is_owner, std::size_t requested_size) {
    auto handle = create_block(requested_size);
    // The handle from the failed creation holds nothing open, so it can be overwritten.
    if (!handle && handle.error().kind == block_error_kind::identifier_exists) handle = open_block(requested_size);
    if (!handle) return std::unexpected(block_error_message(handle.error()));
    handle->identifier = shared_block_identifier;
    handle->is_owner = is_owner;
    // The move is required, since a block_handle cannot be copied and `*handle` alone would ask
    // for a copy.
    return std::move(*handle);
}

void release_shared_block(block_handle& handle) {
    // An empty handle has nothing to give back, so releasing twice, or releasing a moved-from
    // handle, does nothing.
    if (handle.view == nullptr) return;
    // Needs the identifier, which the reset below clears.
    if (handle.is_owner) platform::retire_block_file(handle.identifier);
    platform::unmap_block_view(handle.view);
    platform::close_os_handle(handle.mapping);
    platform::close_os_handle(handle.file);
    // Assigning to a handle closes nothing by itself, so this has to follow the three calls above;
    // the null view it leaves is what the check at the top looks for.
    handle = block_handle{};
}

}  // namespace slidebridge
