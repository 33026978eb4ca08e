// Acquisition order, error texts and clean-up of the shared input block,
// against scripted OS results.
#include "shared_block/shared_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>

#include "fake_block_os.h"

using namespace slidebridge;

namespace {

// The tests script the fake OS with reset, acquire a block, then read the fake's call log and its
// count of open handles. The fake is shared state, so every scenario starts with its own reset, or
// the one before would count too. An error field left out of a script lets that step succeed.
// Acquired blocks are released before the count must be zero, while a failed acquisition has to
// reach zero by itself.
const std::string prefix = "Failed to create/open shared memory fcfe5b1100568d65af167d81acbed71d: ";

// One scripted failure; message holds only the text that follows prefix.
struct failure_case {
    const char* name;
    fake_block_os::script script;
    std::string message;
};

}  // namespace

TEST(SharedBlockLogic, CreatedBlockReportsRequestedSizeOpenedReportsRegion) {
    fake_block_os::reset({});
    auto created = acquire_shared_block(false, 36);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->length, 36u);
    EXPECT_EQ(created->identifier, "fcfe5b1100568d65af167d81acbed71d");
    release_shared_block(*created);
    EXPECT_EQ(fake_block_os::open_handles(), 0);

    // Error 80 from creating the file leads to the open path, where the length is the region's
    // 8192 bytes, not the 36 asked for.
    fake_block_os::reset({.create_file_error = 80, .region_size = 8192});
    auto opened = acquire_shared_block(true, 36);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->length, 8192u);
    EXPECT_TRUE(opened->is_owner);
    EXPECT_EQ(fake_block_os::calls(),
              (std::vector<std::string>{"folder", "create_file", "folder", "open_file", "mapping", "view", "region"}));
    release_shared_block(*opened);
    EXPECT_EQ(fake_block_os::calls().back(), "close");
    EXPECT_EQ(fake_block_os::open_handles(), 0);
}

TEST(SharedBlockLogic, OwnerReleaseRetiresFirstOthersDoNot) {
    for (bool owner : {true, false}) {
        fake_block_os::reset({});
        auto block = acquire_shared_block(owner, 11);
        ASSERT_TRUE(block.has_value());
        release_shared_block(*block);
        auto calls = fake_block_os::calls();
        // The tail holds just the calls of the release. Retiring adds a fourth call, which must
        // come before the unmap and both closes.
        std::vector<std::string> tail(calls.end() - (owner ? 4 : 3), calls.end());
        if (owner)
            EXPECT_EQ(tail, (std::vector<std::string>{"retire", "unmap", "close", "close"}));
        else
            EXPECT_EQ(tail, (std::vector<std::string>{"unmap", "close", "close"}));
    }
}

// A handle has one owner: a move leaves the source empty, so releasing both
// gives the view, the handles and the backing file back exactly once.
static_assert(!std::is_copy_constructible_v<block_handle> && !std::is_copy_assignable_v<block_handle>);

TEST(SharedBlockLogic, MovedHandleIsReleasedOnce) {
    fake_block_os::reset({});
    auto acquired = acquire_shared_block(true, 11);
    ASSERT_TRUE(acquired.has_value());
    block_handle holder = std::move(*acquired);
    EXPECT_EQ(acquired->view, nullptr);
    release_shared_block(*acquired);
    // Releasing the moved-from block changed nothing: the view and the two handles that a release
    // gives back are all still open.
    EXPECT_EQ(fake_block_os::open_handles(), 3);

    block_handle last_holder;
    last_holder = std::move(holder);
    release_shared_block(last_holder);
    // The move assignment emptied holder, so this release must add no second retire or unmap to
    // the log.
    release_shared_block(holder);
    EXPECT_EQ(fake_block_os::open_handles(), 0);
    const auto calls = fake_block_os::calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "retire"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "unmap"), 1);
}

TEST(SharedBlockLogic, MappingNameTakenOnCreateFallsBackToOpen) {
    // The file is created but the mapping's name is taken. The length shows the fallback: 4096, as
    // for an opened region, instead of the 11 requested.
    fake_block_os::reset({.create_mapping_error = 183});
    auto block = acquire_shared_block(false, 11);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->length, 4096u);
    release_shared_block(*block);
    EXPECT_EQ(fake_block_os::open_handles(), 0);
}

TEST(SharedBlockLogic, EveryFailureHasItsMessageAndClosesWhatItOpened) {
    // The rows fix which OS code reaches the text. A failed file open reports 2 whatever was
    // scripted, here 32 or 5, while mapping, view and region failures pass their code on. The
    // exception is 183 when opening the mapping, which gets a text without a number.
    const failure_case cases[] = {
        {"folder", {.folder_error = 5}, "An unexpected OS error occurred, os error 5"},
        {"create file", {.create_file_error = 5}, "Creating the shared memory failed, os error 5"},
        {"create file exists as 183", {.create_file_error = 183, .open_file_error = 32},
         "Opening the shared memory failed, os error 2"},
        {"create mapping", {.create_mapping_error = 8}, "Creating the shared memory failed, os error 8"},
        {"create view", {.map_view_error = 8}, "Creating the shared memory failed, os error 8"},
        {"open file, any code", {.create_file_error = 80, .open_file_error = 5},
         "Opening the shared memory failed, os error 2"},
        {"open mapping", {.create_file_error = 80, .open_mapping_error = 1450},
         "Opening the shared memory failed, os error 1450"},
        {"open mapping name taken", {.create_file_error = 80, .open_mapping_error = 183},
         "Shared memory OS specific ID already exists"},
        {"open view", {.create_file_error = 80, .map_view_error = 487}, "Opening the shared memory failed, os error 487"},
        {"region query", {.create_file_error = 80, .region_error = 998}, "An unexpected OS error occurred, os error 998"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_block_os::reset(c.script);
        auto block = acquire_shared_block(false, 11);
        ASSERT_FALSE(block.has_value());
        EXPECT_EQ(block.error(), prefix + c.message);
        EXPECT_EQ(fake_block_os::open_handles(), 0);
    }
}
