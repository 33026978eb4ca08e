// --install's transaction and --uninstall's plan, from file names only: the
// kept copies' chain, the journal, where each file of a cut-short install
// stands and what the next run does with it, what going back removes and
// puts back; and the report names that are devices.
#include <gtest/gtest.h>

#include <set>

#include "device_names.h"
#include "install_plan.h"

namespace {

using check::file_move;
using check::file_stage;
using check::journal_entry;

TEST(KeptChain, TakesTheFirstFreeNameAndReadsItsNumber) {
    std::set<std::string> taken;
    auto is_taken = [&](const std::string& name) { return taken.count(name) != 0; };
    EXPECT_EQ(check::kept_name("libusb-1.0.dll", is_taken), "libusb-1.0.dll.old");
    taken = {"libusb-1.0.dll.old"};
    EXPECT_EQ(check::kept_name("libusb-1.0.dll", is_taken), "libusb-1.0.dll.old.2");
    taken = {"libusb-1.0.dll.old", "libusb-1.0.dll.old.2", "libusb-1.0.dll.old.3"};
    EXPECT_EQ(check::kept_name("libusb-1.0.dll", is_taken), "libusb-1.0.dll.old.4");

    const struct {
        const char* name;
        int number;
    } cases[] = {{"a.dll.old", 1},   {"A.DLL.OLD", 1},  {"a.dll.old.2", 2}, {"a.dll.old.17", 17},
                 {"a.dll", 0},       {"a.dll.old.", 0}, {"a.dll.old.1", 0}, {"a.dll.old.02", 0},
                 {"a.dll.old.x", 0}, {"b.dll.old", 0},  {"a.dll.older", 0}, {"a.dll.old.2.copying", 0}};
    for (const auto& test : cases) EXPECT_EQ(check::kept_number(test.name, "a.dll"), test.number) << test.name;
}

TEST(Journal, ReadsBackOnlyWhenWrittenWhole) {
    std::vector<journal_entry> entries = {{"slidebridge-v1-x86.dll", "slidebridge-v1-x86.dll.old.2"},
                                          {"slidebridge-v1-x64.dll", ""},
                                          {"libusb-1.0.dll", "libusb-1.0.dll.old"}};
    std::string text = check::format_journal(entries);
    auto read = check::parse_journal(text);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[0].kept, "slidebridge-v1-x86.dll.old.2");
    EXPECT_EQ((*read)[1].kept, "");
    EXPECT_EQ((*read)[2].target, "libusb-1.0.dll");
    // Every length short of the whole, as a kill or a power cut leaves it.
    for (std::size_t length = 0; length < text.size(); ++length)
        EXPECT_FALSE(check::parse_journal(text.substr(0, length)).has_value()) << length;
    EXPECT_FALSE(check::parse_journal(std::string(text.size(), '\0')).has_value());
    // Names that are not an install's.
    for (std::vector<journal_entry> odd : {std::vector<journal_entry>{{"game.exe", ""}},
                                           {{"libusb-1.0.dll", "game.exe"}},
                                           {{"libusb-1.0.dll", "libusb-1.0.dll"}},
                                           {{"..\\libusb-1.0.dll", ""}}})
        EXPECT_FALSE(check::parse_journal(check::format_journal(odd)).has_value()) << odd[0].target;
}

// Each step of the install, as the names it leaves tell it, and the renames
// from there to in place and back to staged.
TEST(JournalFiles, EachStepIsKnownAndLeadsBothWays) {
    journal_entry replacing{"slidebridge-v1-x86.dll", "slidebridge-v1-x86.dll.old"};
    journal_entry adding{"libusb-1.0.dll", ""};
    const file_move aside{"slidebridge-v1-x86.dll", "slidebridge-v1-x86.dll.old"};
    const file_move in{"slidebridge-v1-x86.dll.copying", "slidebridge-v1-x86.dll"};
    const file_move out{"slidebridge-v1-x86.dll", "slidebridge-v1-x86.dll.copying"};
    const file_move back{"slidebridge-v1-x86.dll.old", "slidebridge-v1-x86.dll"};
    const struct {
        const journal_entry& entry;
        check::names_present present;  // target, staged, kept
        file_stage stage;
        std::vector<file_move> forward;
        std::vector<file_move> backward;
    } cases[] = {
        {replacing, {true, true, false}, file_stage::staged, {aside, in}, {}},
        {replacing, {false, true, true}, file_stage::set_aside, {in}, {back}},
        {replacing, {true, false, true}, file_stage::in_place, {}, {out, back}},
        {replacing, {true, true, true}, file_stage::unknown, {}, {}},
        {replacing, {false, false, true}, file_stage::unknown, {}, {}},
        {replacing, {true, false, false}, file_stage::unknown, {}, {}},
        {adding, {false, true, false}, file_stage::staged, {{"libusb-1.0.dll.copying", "libusb-1.0.dll"}}, {}},
        {adding, {true, false, false}, file_stage::in_place, {}, {{"libusb-1.0.dll", "libusb-1.0.dll.copying"}}},
        {adding, {true, true, false}, file_stage::unknown, {}, {}},
        {adding, {false, false, false}, file_stage::unknown, {}, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.entry.target + " " + std::to_string(test.present.target) +
                     std::to_string(test.present.staged) + std::to_string(test.present.kept));
        file_stage stage = check::stage_of(test.entry, test.present);
        EXPECT_EQ(stage, test.stage);
        EXPECT_EQ(check::moves_forward(test.entry, stage), test.forward);
        EXPECT_EQ(check::moves_back(test.entry, stage), test.backward);
    }
}

TEST(Recovery, FinishesACompleteJournalAndThrowsAwayTheRest) {
    using check::recovery;
    std::vector<journal_entry> one = {{"libusb-1.0.dll", ""}};
    const struct {
        bool journal_whole;
        bool journal_file;
        bool copies;
        std::vector<file_stage> stages;
        recovery wanted;
    } cases[] = {
        {false, false, false, {}, recovery::nothing},
        {false, false, true, {}, recovery::discard_copies},
        {false, true, false, {}, recovery::discard_copies},
        {false, true, true, {}, recovery::discard_copies},
        {true, true, true, {file_stage::staged}, recovery::finish},
        {true, true, false, {file_stage::in_place}, recovery::finish},
        {true, true, true, {file_stage::in_place, file_stage::set_aside}, recovery::finish},
        {true, true, true, {file_stage::in_place, file_stage::unknown}, recovery::leave},
    };
    for (const auto& test : cases) {
        auto journal = test.journal_whole ? std::optional(one) : std::nullopt;
        EXPECT_EQ(check::recovery_for(journal, test.journal_file, test.copies, test.stages), test.wanted)
            << test.journal_whole << test.journal_file << test.copies << test.stages.size();
    }
}

TEST(Uninstall, RemovesSlidebridgesFilesAndPutsBackTheFirstLibusb) {
    using check::uninstall_step;
    const uninstall_step::kind_t remove = uninstall_step::remove, put_back = uninstall_step::put_back;
    const struct {
        const char* what;
        std::vector<std::string> names;
        std::vector<uninstall_step> steps;
    } cases[] = {
        {"two installs over the host's libusb",
         {"game.exe", "segatools.ini", "libusb-1.0.dll", "libusb-1.0.dll.old", "libusb-1.0.dll.old.2",
          "slidebridge-v1-x86.dll", "slidebridge-v1-x86.dll.old", "slidebridge-v1-x86.dll.old.2",
          "slidebridge-v1-x64.dll"},
         {{remove, "libusb-1.0.dll.old.2", ""},
          {remove, "slidebridge-v1-x86.dll.old", ""},
          {remove, "slidebridge-v1-x86.dll.old.2", ""},
          {remove, "slidebridge-v1-x86.dll", ""},
          {remove, "slidebridge-v1-x64.dll", ""},
          {put_back, "libusb-1.0.dll.old", "libusb-1.0.dll"}}},
        {"one install into a folder without libusb",
         {"libusb-1.0.dll", "slidebridge-v2-x86.dll", "slidebridge-v2-x64.dll"},
         {{remove, "libusb-1.0.dll", ""},
          {remove, "slidebridge-v2-x86.dll", ""},
          {remove, "slidebridge-v2-x64.dll", ""}}},
        // A run cut short after the DLLs went: the kept libusb still goes back.
        {"the rest of a cut-short run", {"libusb-1.0.dll", "libusb-1.0.dll.old"},
         {{put_back, "libusb-1.0.dll.old", "libusb-1.0.dll"}}},
        {"the lowest kept libusb when .old is gone", {"libusb-1.0.dll.old.3", "libusb-1.0.dll.old.2"},
         {{remove, "libusb-1.0.dll.old.3", ""}, {put_back, "libusb-1.0.dll.old.2", "libusb-1.0.dll"}}},
        {"a libusb without slidebridge's DLLs is the game's", {"libusb-1.0.dll", "game.exe"}, {}},
        {"what an install left behind", {"slidebridge-v1-x64.dll.copying", "slidebridge-install.journal", "x.copying"},
         {{remove, "slidebridge-install.journal", ""}, {remove, "slidebridge-v1-x64.dll.copying", ""}}},
        {"names in another case", {"Slidebridge-V1-X86.DLL", "LIBUSB-1.0.DLL"},
         {{remove, "libusb-1.0.dll", ""}, {remove, "slidebridge-v1-x86.dll", ""}}},
        {"nothing of slidebridge's", {"game.exe", "segatools.ini", "other.dll.old"}, {}},
    };
    for (const auto& test : cases) EXPECT_EQ(check::plan_uninstall(test.names), test.steps) << test.what;
}

TEST(DeviceNames, AreToldFromFileNames) {
    for (const char* device : {"CON", "con", "NUL", "nul.txt", "COM1", "com9.log", "LPT1", "lpt3.txt", "PRN", "AUX",
                               "CONIN$", "conout$", "C:\\reports\\NUL.txt", "reports/con", "C:con", "COM1 .log",
                               "COM\xC2\xB9", "\\\\.\\COM1", "\\\\.\\pipe\\x", "//./nul", "\\\\?\\GLOBALROOT\\x",
                               "\\??\\CON"})
        EXPECT_TRUE(check::is_device_name(device)) << device;
    for (const char* file : {"report.txt", "CONSOLE.txt", "COM10", "COM", "LPT", "nully", "C:\\con\\report.txt",
                             "\\\\?\\C:\\report.txt", "\\\\?\\UNC\\server\\share\\report.txt",
                             "\\\\server\\share\\con.d\\r.txt", "my con.txt", "COM1x.txt", ""})
        EXPECT_FALSE(check::is_device_name(file)) << file;
}

}  // namespace
