// A scripted stand-in for the OS calls behind the shared input block: each
// call can be made to fail with a code, and every handle is counted so a
// test can see that nothing stays open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake_block_os {

struct script {
    std::uint32_t folder_error = 0;
    std::uint32_t create_file_error = 0;  // 80 when a backing file "exists"
    std::uint32_t open_file_error = 0;
    std::uint32_t create_mapping_error = 0;  // for the create path's mapping
    std::uint32_t open_mapping_error = 0;    // for the open path's mapping
    std::uint32_t map_view_error = 0;
    std::uint32_t region_error = 0;
    std::size_t region_size = 4096;
};

void reset(const script& s);
int open_handles();   // files + mappings + views not yet closed
std::vector<std::string> calls();  // "folder", "create_file", "open_file", "mapping", "view", "region", ...

}  // namespace fake_block_os
