// The shared input block on real Windows file mappings (under Wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "shared_block/shared_block.h"
#include "process_probe.h"
#include "test_folders.h"

using namespace slidebridge;
using test_support::block_file_in;
using test_support::file_exists;
using test_support::use_fresh_temp_folder;

namespace {

// Both tests that look at an error compare its text from the first character, so this prefix is
// part of what they check. Only the part after it tells which step failed.
const std::string message_prefix = "Failed to create/open shared memory fcfe5b1100568d65af167d81acbed71d: ";

// Releases the block when the scope ends, also when an ASSERT leaves the test early, so no mapping
// leaks into the next test. Tests that watch the release itself hold a bare block_handle and call
// release_shared_block themselves.
struct held_block {
    block_handle handle;
    ~held_block() { release_shared_block(handle); }
};

// A failure is recorded with EXPECT, since gtest's ASSERT cannot leave a function that returns a
// value. The caller then goes on with a default handle, so a test that reads through the view has
// to cope with that case itself.
block_handle acquire_or_fail(bool is_owner, std::size_t size = 11) {
    auto block = acquire_shared_block(is_owner, size);
    EXPECT_TRUE(block.has_value()) << (block ? "" : block.error());
    return block ? std::move(*block) : block_handle{};
}

}  // namespace

TEST(SharedBlock, FirstAcquisitionCreatesFolderAndZeroedBlock) {
    std::wstring temp = use_fresh_temp_folder(L"create");
    ASSERT_FALSE(file_exists(temp + L"\\slidebridge"));
    // A created block reports exactly the size asked for, 11 or 36, while an opened one reports
    // 4096. The length check therefore also proves that each round really created its block.
    for (std::size_t size : {std::size_t{11}, std::size_t{36}}) {
        held_block block{acquire_or_fail(false, size)};
        ASSERT_NE(block.handle.view, nullptr);
        EXPECT_EQ(block.handle.length, size);
        EXPECT_FALSE(block.handle.is_owner);
        for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(block.handle.view[i], 0) << i;
        EXPECT_TRUE(file_exists(block_file_in(temp)));
        // The next size starts from scratch in its own folder.
        temp = use_fresh_temp_folder(L"create36");
    }
}

// Sets both variables, so the folder counts whichever of them the lookup reads first. Call it
// after use_fresh_temp_folder, which points the process at a folder of its own, and note that it
// creates nothing.
void point_temp_at(const std::wstring& folder) {
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
}

TEST(SharedBlock, TemporaryFolderAndItsMissingParentsAreCreated) {
    std::wstring nested = use_fresh_temp_folder(L"parents") + L"\\one\\two";
    point_temp_at(nested);
    held_block block{acquire_or_fail(false)};
    EXPECT_EQ(block.handle.length, 11u);
    EXPECT_TRUE(file_exists(block_file_in(nested)));
}

// A temporary path longer than MAX_PATH is read whole. Where the system
// cannot make folders that deep, the failure carries its real code.
TEST(SharedBlock, TemporaryPathPastMaxPathIsNotMistakenForSuccess) {
    // Two levels of 120 characters and their separators add 242 to the fresh folder's own path,
    // which takes the whole past the 260 of MAX_PATH, while each single name stays below the usual
    // limit of 255.
    std::wstring level(120, L'p');
    std::wstring deep = use_fresh_temp_folder(L"long") + L"\\" + level + L"\\" + level;
    point_temp_at(deep);
    auto block = acquire_shared_block(false, 11);
    if (block) {
        EXPECT_TRUE(file_exists(L"\\\\?\\" + block_file_in(deep)));
        release_shared_block(*block);
        return;
    }
    const std::string unexpected = message_prefix + "An unexpected OS error occurred, os error ";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. What follows the prefix is the code, and a "0" there would mean that the real error
    // was lost before it was reported.
    ASSERT_EQ(block.error().rfind(unexpected, 0), 0u) << block.error();
    EXPECT_NE(block.error().substr(unexpected.size()), "0");
    std::printf("measured: a %zu-character temporary path gives: %s\n", deep.size(), block.error().c_str());
}

TEST(SharedBlock, SecondHandleOpensTheSameBytesAndReportsAPage) {
    use_fresh_temp_folder(L"second");
    held_block first{acquire_or_fail(true, 36)};
    // The second handle asks for 36 bytes too but gets the length of the opened view, one page of
    // 4096. A caller can tell from the length whether it created the block.
    held_block second{acquire_or_fail(false, 36)};
    EXPECT_TRUE(first.handle.is_owner);
    EXPECT_EQ(first.handle.length, 36u);
    EXPECT_EQ(second.handle.length, 4096u);
    first.handle.view[7] = 0xA5;
    EXPECT_EQ(second.handle.view[7], 0xA5);
}

TEST(SharedBlock, FileLeftByEarlierRunIsOpenedAndKeepsItsBytes) {
    std::wstring temp = use_fresh_temp_folder(L"left");
    CreateDirectoryW((temp + L"\\slidebridge").c_str(), nullptr);
    HANDLE file = CreateFileW(block_file_in(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The bytes are all nonzero, so a block that was zeroed on opening would fail the comparison
    // below. No handle stays open after the write, as after a process that has ended.
    const unsigned char earlier[11] = {1, 2, 3, 0x20, 0x03, 6, 7, 8, 9, 10, 11};
    DWORD written = 0;
    WriteFile(file, earlier, sizeof earlier, &written, nullptr);
    CloseHandle(file);

    held_block block{acquire_or_fail(true)};
    EXPECT_EQ(block.handle.length, 4096u);
    // Ownership is what the caller asked for and does not mean that it created the block: here the
    // owner opened a file that was already there.
    EXPECT_TRUE(block.handle.is_owner);
    EXPECT_EQ(std::memcmp(block.handle.view, earlier, sizeof earlier), 0);
}

TEST(SharedBlock, OwnerReleaseRetiresTheFileWhileOtherViewsKeepWorking) {
    std::wstring temp = use_fresh_temp_folder(L"retire");
    block_handle owner = acquire_or_fail(true);
    // The reader has to be open before the owner lets go, since the test is about a view that
    // outlives the release.
    held_block reader{acquire_or_fail(false)};
    reader.handle.view[3] = 0x42;
    release_shared_block(owner);
    EXPECT_EQ(owner.view, nullptr);
    EXPECT_FALSE(file_exists(block_file_in(temp)));
    // Renamed, not deleted: the file goes with the last view.
    EXPECT_TRUE(file_exists(block_file_in(temp) + L"_deleted"));
    EXPECT_EQ(reader.handle.view[3], 0x42);

    // A non-owner retires nothing.
    held_block again{acquire_or_fail(false)};
    block_handle plain = acquire_or_fail(false);
    release_shared_block(plain);
    EXPECT_TRUE(file_exists(block_file_in(temp)));
}

TEST(SharedBlock, FailuresGiveTheirMessageAndLeaveNothingOpen) {
    struct failure_case {
        const wchar_t* name;
        void (*prepare)(const std::wstring& temp);
        std::string expected;
    };
    const failure_case cases[] = {
        // The backing folder's place is taken by a file: the folder cannot be made.
        {L"folder", [](const std::wstring& temp) {
             CloseHandle(CreateFileW((temp + L"\\slidebridge").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                                     nullptr));
         },
         "An unexpected OS error occurred, os error 183"},
        // A folder stands where the backing file belongs: creation finds the
        // name taken, and the open cannot open a folder as the file.
        {L"file", [](const std::wstring& temp) {
             CreateDirectoryW((temp + L"\\slidebridge").c_str(), nullptr);
             CreateDirectoryW(block_file_in(temp).c_str(), nullptr);
         },
         "Opening the shared memory failed, os error 2"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        std::wstring temp = use_fresh_temp_folder(c.name);
        c.prepare(temp);
        // Counted after the obstacle is in place and right before the call, so equal counts
        // afterwards mean that the failed acquisition closed all it had opened on the way.
        int handles_before = test_support::handle_count();
        int views_before = test_support::mapped_view_count();
        auto block = acquire_shared_block(false, 11);
        ASSERT_FALSE(block.has_value());
        EXPECT_EQ(block.error(), message_prefix + c.expected);
        EXPECT_EQ(test_support::handle_count(), handles_before);
        EXPECT_EQ(test_support::mapped_view_count(), views_before);
    }
}

#ifdef BLOCK_RACE_PEER
// A 64-bit and a 32-bit process acquire the block at the same moment:
// exactly one creates it, and both see each other's bytes.
TEST(SharedBlock, TwoWordSizesAcquireAtTheSameMoment) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::wstring temp = use_fresh_temp_folder(L"race");
        std::wstring prefix = L"slidebridge-race-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(round);
        // The events are manual-reset and exist before the peer starts, so the peer can find them
        // by name and a signal stays set even if it comes before the wait. Process id and round
        // keep the names unique.
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (prefix + L"-ready").c_str());
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, (prefix + L"-go").c_str());
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, (prefix + L"-done").c_str());
        std::wstring command = L"\"" BLOCK_RACE_PEER L"\" \"" + temp + L"\" " + prefix;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION peer{};
        // CreateProcessW may write to its command line, hence the mutable string.
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &peer))
            << GetLastError();
        ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0) << "the peer did not reach its wait";
        // The peer is already waiting, so both sides acquire right after this signal and their
        // attempts can overlap.
        SetEvent(go);
        held_block mine{acquire_or_fail(false)};
        ASSERT_NE(mine.handle.view, nullptr);

        // Wait for the peer's mark, which it writes after its acquisition.
        volatile std::uint8_t* view = mine.handle.view;
        // Up to 1000 waits of 10 ms, 10 seconds in all. Byte 10 is read once byte 9 shows the
        // mark, so the peer has to write byte 10 first.
        for (int wait = 0; wait < 1000 && view[9] != 0x5A; ++wait) Sleep(10);
        ASSERT_EQ(view[9], 0x5A);
        bool peer_created = view[10] == 1;
        bool i_created = mine.handle.length == 11;
        EXPECT_NE(peer_created, i_created) << "exactly one side creates the block";
        view[8] = 0xA5;
        SetEvent(done);

        WaitForSingleObject(peer.hProcess, 10000);
        DWORD exit_code = 99;
        // A peer that still runs after the wait gives STILL_ACTIVE, 259, so a hang fails the check
        // just as a bad exit does.
        GetExitCodeProcess(peer.hProcess, &exit_code);
        EXPECT_EQ(exit_code, 0u);
        CloseHandle(peer.hProcess);
        CloseHandle(peer.hThread);
        CloseHandle(ready);
        CloseHandle(go);
        CloseHandle(done);
    }
}
#endif
