// The shared input block: a named file mapping that carries the controller's
// latest input report from the device-side input thread to every reader, in
// this process and in the other build's process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace slidebridge {

// Name of the mapping object and of its backing file, in all four builds.
inline constexpr const char* shared_block_identifier = "fcfe5b1100568d65af167d81acbed71d";

// One holder's handle on the block. Each acquisition yields its own, and it
// has one owner: it moves, leaving the source empty, and never copies.
// release_shared_block alone gives its view and OS handles back; a handle
// that goes away without it keeps them until the process ends.
struct block_handle {
    std::uint8_t* view = nullptr;  // first byte of the block in this process
    std::size_t length = 0;        // the requested size when created, the region size when opened
    bool is_owner = false;         // an owner retires the backing file on release
    std::string identifier;
    platform::os_handle mapping = nullptr;
    platform::os_handle file = nullptr;

    block_handle() = default;
    block_handle(block_handle&& other) noexcept { *this = std::move(other); }
    // Takes over the other handle; what this one held before stays open.
    block_handle& operator=(block_handle&& other) noexcept {
        view = std::exchange(other.view, nullptr);
        length = std::exchange(other.length, 0);
        is_owner = std::exchange(other.is_owner, false);
        identifier = std::exchange(other.identifier, {});
        mapping = std::exchange(other.mapping, nullptr);
        file = std::exchange(other.file, nullptr);
        return *this;
    }
    block_handle(const block_handle&) = delete;
    block_handle& operator=(const block_handle&) = delete;
};

// Creates the block with the requested size (the backend's report size), or
// opens the existing one. Returns the handle, or the message a caller logs
// as a quoted string.
std::expected<block_handle, std::string> acquire_shared_block(bool is_owner, std::size_t requested_size);

// Retires the backing file (owners only), unmaps the view, closes both
// handles. The handle is empty afterwards.
void release_shared_block(block_handle& handle);

}  // namespace slidebridge
