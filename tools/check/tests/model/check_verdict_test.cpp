// The verdict on a game's folder: what --install could not put in place, a
// folder that is not the game's, DLLs of another variant, the shared
// memory, the host's IO DLL settings read from segatools.ini by value, a
// read-only folder as one problem, and advice that names only what the
// command takes.
#include <gtest/gtest.h>

#include "advice.h"
#include "render.h"
#include "running_snapshot.h"
#include "setup_advice.h"

namespace {

// A substring search over the lines: true at the first line that contains the part, false for an
// empty list. A text spread over two lines is not found, so each expected part has to lie within
// one problem or hint.
bool said(const std::vector<std::string>& lines, std::string_view part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// The healthy starting point for a game folder: running_snapshot gives two working sides,
// check_game_folder adds an ini naming variant 1's two DLLs. Without --install it yields no
// problem, so a problem in a test comes from that test's own change. Each call returns a new
// snapshot, and a test that reuses its variable has to assign a new one to drop earlier changes.
check::snapshot game_snapshot(bool installing) {
    check::snapshot facts = running_snapshot();
    check_game_folder(facts, "C:\\game\\");
    // This flag decides which option the next step repeats: --install C:\game when set, --game
    // C:\game when not.
    facts.install.requested = installing;
    return facts;
}

// The kind of fault picks the wording and the replacing flag tells a file already there from one
// that is new. The table checks a telling part of each text, while status and next step must be
// the same for all five faults.
TEST(Verdict, AFailedInstallStepIsAProblemThatNamesTheFile) {
    const struct {
        check::file_fault fault;
        bool replacing;
        // Part of the expected problem, not the whole of it: it is looked up with find, so the
        // text around it may change without breaking the case.
        const char* said;
    } cases[] = {
        {check::file_fault::held, true, "slidebridge-v1-x64.dll in C:\\game\\ could not be replaced: another program "
                                        "has it open (Sharing violation.). Close the program that holds it"},
        {check::file_fault::denied, false, "This user may not change files in C:\\game\\ (Sharing violation.): "
                                           "slidebridge-v1-x64.dll could not be put there. Start slidebridge-check "
                                           "from a command prompt opened with \"Run as administrator\""},
        {check::file_fault::disk_full, true, "the disk is full"},
        {check::file_fault::folder_in_way, false, "a folder of that name is in the way. Move that folder out of "
                                                  "C:\\game\\."},
        {check::file_fault::other, true, "Windows refused it (Sharing violation.)"},
    };
    for (const auto& test : cases) {
        check::snapshot facts = game_snapshot(true);
        // The same Windows text goes with each fault, so the different wordings expected can only
        // come from the fault's kind and the replacing flag, not from reading the error text.
        facts.install.failures.push_back({"slidebridge-v1-x64.dll", test.replacing, test.fault, "Sharing violation."});
        check::advice notes = check::advise(facts);
        // An assertion that ends the test, as the next line indexes problems[0] and an empty list
        // has no such element.
        ASSERT_FALSE(notes.problems.empty()) << test.said;
        EXPECT_NE(notes.problems[0].find(test.said), std::string::npos) << notes.problems[0];
        EXPECT_EQ(check::status_line(notes), "FAILED");
        EXPECT_EQ(notes.next, "Fix this, then run slidebridge-check --install C:\\game again.");
    }
    check::snapshot facts = game_snapshot(true);
    // A missing source file is a field of its own beside the failures list: nothing was copied, so
    // there is no failed file to name, and the problem gives the full path of the source instead.
    facts.install.missing = "C:\\release\\libusb-1.0.dll";
    EXPECT_TRUE(said(check::advise(facts).problems,
                     "Nothing was copied into C:\\game\\: C:\\release\\libusb-1.0.dll is missing."));
}

// The file's name and the name in its version information are separate facts. A variant 2 DLL
// renamed to variant 1's name looks right in the folder, and only built_as gives it away.
TEST(Verdict, ADllOfAnotherVariantIsAProblem) {
    check::snapshot facts = game_snapshot(false);
    // Only built_as changes: the file is still called slidebridge-v1-x86.dll and its side still
    // runs, so a successful start must not hide the mismatch.
    facts.x86.built_as = "slidebridge-v2-x86.dll";
    check::advice notes = check::advise(facts);
    ASSERT_EQ(notes.problems.size(), 1u);
    EXPECT_EQ(notes.problems[0],
              "slidebridge-v1-x86.dll in C:\\game\\ is the x86 DLL of variant 2 (its version information names "
              "slidebridge-v2-x86.dll), but the controller speaks variant 1: the game would read the slider wrongly. "
              "Replace it with slidebridge-v1-x86.dll from the release folder.");
    // Without a controller the name is what it is held against.
    facts = game_snapshot(false);
    // With no controller read, the sentence may not claim what the controller speaks. It ends in
    // "not the one of variant 1" instead, which follows from the DLL's file name.
    facts.probe.outcome = check::probe_facts::none;
    facts.x64.built_as = "slidebridge-v2-x64.dll";
    EXPECT_TRUE(said(check::advise(facts).problems,
                     "slidebridge-v1-x64.dll in C:\\game\\ is the x64 DLL of variant 2 (its version information "
                     "names slidebridge-v2-x64.dll), not the one of variant 1"));
    // Its own name, or no version information: nothing to say.
    for (const char* built : {"slidebridge-v1-x86.dll", "", "other.dll"}) {
        facts = game_snapshot(false);
        // A name such as other.dll tells no variant, so it is treated like missing version
        // information and not as a mismatch.
        facts.x86.built_as = built;
        EXPECT_TRUE(check::advise(facts).problems.empty()) << built;
    }
}

TEST(Verdict, AFolderWithoutSegatoolsIniIsNotTheGames) {
    for (bool installing : {false, true}) {
        check::snapshot facts = game_snapshot(installing);
        // Only the found flag is cleared; the DLL settings filled in by check_game_folder stay in
        // the snapshot. The single problem expected below shows that they are not judged once the
        // ini is missing.
        facts.keys.ini_found = false;
        check::advice notes = check::advise(facts);
        ASSERT_EQ(notes.problems.size(), 1u);
        EXPECT_EQ(notes.problems[0], std::string("C:\\game\\ has no segatools.ini: is this the folder the game "
                                                 "starts in? The game's folder is the one with the host's "
                                                 "segatools.ini: name that one with ") +
                                         (installing ? "--install." : "--game."));
        // The next step names the game's folder, not this one again.
        EXPECT_EQ(notes.next, std::string("Fix this, then run slidebridge-check ") +
                                  (installing ? "--install" : "--game") +
                                  " again with the game's folder, the one with segatools.ini.");
    }
    // Outside a game folder's check, the tool's own folder needs none.
    check::snapshot facts = running_snapshot();
    // running_snapshot leaves folder.game unset and ini_found is not set either, so this shows
    // that the demand for segatools.ini hangs on a game folder having been named.
    EXPECT_TRUE(check::advise(facts).problems.empty());
}

TEST(Verdict, OtherSlidebridgeDllsAreNamedWithTheHostsPart) {
    check::snapshot facts = game_snapshot(false);
    // Two DLLs of variant 2 and one without a variant in its name: three entries, so the expected
    // hint also checks the joining with a comma and a final "and".
    facts.folder.other_dlls = {"slidebridge-v2-x64.dll", "slidebridge-v2-x86.dll", "slidebridge-x86.dll"};
    check::advice notes = check::advise(facts);
    // Extra DLLs do no harm while the settings name the right two, so they may only lead to a
    // hint; a problem here would turn a ready folder into a failed check.
    EXPECT_TRUE(notes.problems.empty());
    EXPECT_TRUE(said(notes.hints, "C:\\game\\ also holds slidebridge-v2-x64.dll, slidebridge-v2-x86.dll and "
                                  "slidebridge-x86.dll: the host loads the two its settings name, so they must name "
                                  "slidebridge-v1-x86.dll and slidebridge-v1-x64.dll."));
}

using check::ini_dll;
using slidebridge::word_size;

// The values of segatools.ini that name a DLL, whatever their section and
// key, held against variant 1's two DLLs (check_game_folder names them in
// [plugins] left and right, lines 4 and 5): each change of them and the one
// problem it makes, none for ready.
const std::string guide = " (players-guide.txt, \"The host's IO DLL settings\", says how to find ";
struct settings_case {
    const char* name;
    void (*change)(std::vector<ini_dll>&);
    std::string problem;  // the one problem, empty for ready
};
// The texts are joined with guide while this array is initialized, so guide has to stay above it
// in this file: objects of one source file are initialized in the order of their definitions.
const settings_case settings_cases[] = {
    {"both right", [](std::vector<ini_dll>&) {}, ""},
    {"another DLL beside both",
     [](std::vector<ini_dll>& dlls) {
         // The fields are the setting (section, key, value, line), the path it leads to, the kind,
         // the variant and the word size. The variant is 0, as the DLL is not slidebridge's. A
         // third DLL for something else must not count against the two settings that are right.
         dlls.push_back({{"reader", "path", "cardio.dll", 9}, "C:\\game\\cardio.dll", ini_dll::other_dll, 0,
                         word_size::x86});
     },
     ""},
    {"no DLL", [](std::vector<ini_dll>& dlls) { dlls.clear(); },
     "C:\\game\\segatools.ini names no DLL, so the host will not load slidebridge. Set the host's 32-bit IO DLL "
     "setting to slidebridge-v1-x86.dll and its 64-bit IO DLL setting to slidebridge-v1-x64.dll" + guide +
         "them)."},
    {"no 64-bit DLL", [](std::vector<ini_dll>& dlls) { dlls.pop_back(); },
     "C:\\game\\segatools.ini names no 64-bit slidebridge DLL: set the host's 64-bit IO DLL setting to "
     "slidebridge-v1-x64.dll" + guide + "it)."},
    {"another IO DLL",
     [](std::vector<ini_dll>& dlls) {
         // Replacing entry 1 also leaves no 64-bit slidebridge DLL in the list, the situation of
         // the case before. The expected single problem names the foreign DLL's line, which tells
         // the player where to write, and the general sentence about a missing 64-bit DLL must not
         // come on top.
         dlls[1] = {{"plugins", "right", "vendorio64.dll", 5}, "C:\\game\\vendorio64.dll", ini_dll::other_dll, 0,
                    word_size::x64};
     },
     "segatools.ini, line 5: [plugins] right=vendorio64.dll: the host loads vendorio64.dll there, a 64-bit DLL "
     "that is not slidebridge's. Write right=slidebridge-v1-x64.dll in its place."},
    {"the other variant",
     [](std::vector<ini_dll>& dlls) {
         // Value, path and variant change together, so name and file agree on variant 2. The
         // setting itself is what is wrong, and the advice is to rewrite it.
         dlls[0].setting.value = "slidebridge-v2-x86.dll";
         dlls[0].path = "C:\\game\\slidebridge-v2-x86.dll";
         dlls[0].variant = 2;
     },
     "segatools.ini, line 4: [plugins] left=slidebridge-v2-x86.dll names the x86 DLL of variant 2, but the "
     "controller speaks variant 1: the game would read the slider wrongly. Write left=slidebridge-v1-x86.dll "
     "there."},
    {"the right name on the other variant's file",
     [](std::vector<ini_dll>& dlls) {
         // Here the name says variant 1 and the file is variant 2. Rewriting the setting would not
         // help, so the advice is to replace the file; this only works if the verdict takes the
         // variant from the entry and not from the name.
         dlls[0].setting.value = "D:\\io\\slidebridge-v1-x86.dll";
         dlls[0].path = "D:\\io\\slidebridge-v1-x86.dll";
         dlls[0].variant = 2;
     },
     "segatools.ini, line 4: [plugins] left=D:\\io\\slidebridge-v1-x86.dll names D:\\io\\slidebridge-v1-x86.dll, "
     "which is the x86 DLL of variant 2, but the controller speaks variant 1: the game would read the slider "
     "wrongly. Replace that file with slidebridge-v1-x86.dll from the release folder."},
    {"a missing file",
     [](std::vector<ini_dll>& dlls) {
         // The capital S and the subfolder are deliberate parts of the case: the advice still
         // names the 32-bit DLL alone, where the missing file of unknown name further down gets
         // both choices. The value is shown as written in the ini and the path as it was resolved.
         dlls[0].setting.value = "bin\\Slidebridge-v1-x86.dll";
         dlls[0].path = "C:\\game\\bin\\Slidebridge-v1-x86.dll";
         dlls[0].kind = ini_dll::missing;
     },
     "segatools.ini, line 4: [plugins] left=bin\\Slidebridge-v1-x86.dll names "
     "C:\\game\\bin\\Slidebridge-v1-x86.dll, which does not exist: the host cannot load it. Write "
     "left=slidebridge-v1-x86.dll there (the file in C:\\game\\)."},
    {"one DLL named twice",
     [](std::vector<ini_dll>& dlls) {
         // The whole x64 entry is copied and then given back the key and line of the left setting,
         // so two distinct settings lead to one file. The 32-bit DLL is now named nowhere, and
         // both lines are listed because the check cannot tell which of the two is the 32-bit
         // setting.
         dlls[0] = dlls[1];
         dlls[0].setting.key = "left";
         dlls[0].setting.line = 4;
     },
     "segatools.ini names slidebridge-v1-x64.dll in [plugins] left (line 4) and [plugins] right (line 5): one "
     "of them is the host's 32-bit IO DLL setting. Write slidebridge-v1-x86.dll there."},
    // A missing file of no known word size may be either setting: it is
    // the one problem, not a second one for the 64-bit DLL.
    {"a missing other file",
     [](std::vector<ini_dll>& dlls) {
         // The escape ends before the letter i, so the value holds one control byte, 0x1b. The
         // expected problem shows it as the four characters \x1b, which keeps a byte from the ini
         // from acting on the terminal. The entry carries x86, yet the advice offers both DLLs:
         // for this missing file that size is not taken as known.
         dlls[1] = {{"plugins", "right", "old\x1bio.dll", 5}, "C:\\game\\old\x1bio.dll", ini_dll::missing, 0,
                    word_size::x86};
     },
     "segatools.ini, line 5: [plugins] right=old\\x1bio.dll names C:\\game\\old\\x1bio.dll, which does not "
     "exist: the host cannot load it. If it is one of the host's IO DLL settings, write "
     "right=slidebridge-v1-x86.dll there for the 32-bit one, slidebridge-v1-x64.dll for the 64-bit one."},
};

TEST(Verdict, TheHostsSettingsAreReadByValue) {
    for (const settings_case& test : settings_cases) {
        check::snapshot facts = game_snapshot(false);
        // The change is applied to a new snapshot in each round, so no case sees the entries that
        // another one cleared or rewrote.
        test.change(facts.folder.ini_dlls);
        check::advice notes = check::advise(facts);
        if (test.problem.empty()) {
            // Comparing with an empty list instead of testing empty() makes a failing case print
            // the problems that were found.
            EXPECT_EQ(notes.problems, std::vector<std::string>{}) << test.name;
            EXPECT_EQ(check::status_line(notes), "ok") << test.name;
            // The ready text repeats section and key from the ini entries, so it tells the player
            // which settings were recognized, though the check has no fixed names for them.
            EXPECT_EQ(notes.next, "C:\\game\\ is ready: segatools.ini names slidebridge-v1-x86.dll in [plugins] left "
                                  "and slidebridge-v1-x64.dll in [plugins] right, and both are in place with "
                                  "libusb-1.0.dll. Start the game.")
                << test.name;
            // A ready folder has the next step checked above; the comparison after this block
            // expects a problem and a "Fix this" step.
            continue;
        }
        EXPECT_EQ(notes.problems, std::vector<std::string>{test.problem}) << test.name;
        EXPECT_EQ(notes.next, "Fix this, then run slidebridge-check --game C:\\game again.") << test.name;
    }
}

// The settings beside the table's cases: a DLL named in another folder, the
// loaded DLL's own faults, and an ini not read or not readable.
TEST(Verdict, TheHostsSettingsElsewhereOrUnread) {
    // The variant's DLL named in another folder: the host loads that one.
    check::snapshot elsewhere = game_snapshot(false);
    // Value and path become the same absolute path, while kind and variant stay those of a good
    // variant 1 DLL. The setting is thus valid but leads to a file other than the one this check
    // loaded.
    elsewhere.folder.ini_dlls[0].setting.value = elsewhere.folder.ini_dlls[0].path = "D:\\io\\slidebridge-v1-x86.dll";
    check::advice noted = check::advise(elsewhere);
    // The host can load that DLL, so the folder still counts as ready. The doubt that remains,
    // that the file named was not the one tested, goes into a hint.
    EXPECT_EQ(noted.problems, std::vector<std::string>{});
    EXPECT_TRUE(noted.next.starts_with("C:\\game\\ is ready: segatools.ini names slidebridge-v1-x86.dll in [plugins] left"))
        << noted.next;
    EXPECT_TRUE(said(noted.hints, "segatools.ini, line 4: [plugins] left=D:\\io\\slidebridge-v1-x86.dll names "
                                  "D:\\io\\slidebridge-v1-x86.dll: the host loads that file, and this check loaded "
                                  "the one in C:\\game\\ (with the libusb-1.0.dll beside it). To use the checked "
                                  "one, write left=slidebridge-v1-x86.dll."));
    // The file the check loaded is the DLL checks' business: one problem
    // for a missing x86 DLL, and one for the other variant's under its name.
    check::snapshot loaded = game_snapshot(false);
    loaded.folder.ini_dlls[0].kind = ini_dll::missing;
    loaded.x86.status = check::side_status::missing;
    // A missing DLL was never started, so it has no result either. Leaving the old one would
    // describe a side that is missing and has run, a state that contradicts itself.
    loaded.x86.init_result.reset();
    EXPECT_EQ(check::advise(loaded).problems.size(), 1u) << check::advise(loaded).problems[0];
    loaded = game_snapshot(false);
    // The ini entry and the loaded side now report the same fault of the same file in C:\game\.
    // The one problem has to be worded for the DLL, not begin with the ini's line, as replacing
    // that file cures both.
    loaded.folder.ini_dlls[0].variant = 2;
    loaded.x86.built_as = "slidebridge-v2-x86.dll";
    std::vector<std::string> problems = check::advise(loaded).problems;
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with("slidebridge-v1-x86.dll in C:\\game\\ is the x86 DLL of variant 2")) << problems[0];
    // A check that ended before it read them (the simulated controller's
    // --install) says nothing of them.
    check::snapshot unread = game_snapshot(true);
    // No ini_error is set here, unlike in the unreadable case below: unread without an error means
    // the check did not get that far, which is nothing to report.
    unread.folder.ini_read = false;
    unread.install.refused = true;
    EXPECT_TRUE(check::advise(unread).problems.empty());
    // A segatools.ini that could not be read hides the settings.
    check::snapshot facts = game_snapshot(false);
    // The two good entries stay in the list, yet nothing may be concluded from them once reading
    // failed: the unreadable file is the only problem.
    facts.folder.ini_read = false;
    facts.folder.ini_error = "Access denied.";
    EXPECT_EQ(check::advise(facts).problems,
              std::vector<std::string>{"C:\\game\\segatools.ini could not be read (Access denied.), so this check "
                                       "cannot see which DLLs the host loads. See that it opens in Notepad, then "
                                       "check again."});
}

// A folder this user may not write in is one problem, naming the folder,
// with the advice of the platform; the files it kept out are not problems
// of their own.
TEST(Verdict, AReadOnlyFolderIsOneProblem) {
    // Both platforms get the same facts, so the difference in the advice can only come from the
    // wine flag.
    for (bool wine : {false, true}) {
        check::snapshot facts = game_snapshot(true);
        facts.wine = wine;
        for (const char* file : {"slidebridge-v1-x86.dll", "slidebridge-v1-x64.dll", "libusb-1.0.dll"})
            facts.install.failures.push_back({file, false, check::file_fault::denied, "Access denied."});
        // From here on the snapshot is given what follows from the failed copies: neither side has
        // a DLL to start, and libusb came from the release folder. Taken one by one, these would
        // be problems of their own that the player cannot fix before the folder is writable.
        facts.x86.status = facts.x64.status = check::side_status::missing;
        facts.x86.init_result.reset();
        facts.x64.init_result.reset();
        facts.folder.libusb_elsewhere = true;
        facts.folder.libusb_loaded = "C:\\release\\libusb-1.0.dll";
        facts.folder.libusb_beside = "C:\\game\\libusb-1.0.dll";
        // The DLLs segatools.ini names are missing for the same cause.
        for (check::ini_dll& dll : facts.folder.ini_dlls) dll.kind = check::ini_dll::missing;
        check::advice notes = check::advise(facts);
        // Three denied files, two missing DLLs, a libusb loaded from elsewhere and two settings
        // naming missing files must fold into one problem.
        ASSERT_EQ(notes.problems.size(), 1u) << notes.problems[1];
        EXPECT_TRUE(notes.problems[0].starts_with(
            "This user may not change files in C:\\game\\ (Access denied.): slidebridge-v1-x86.dll, "
            "slidebridge-v1-x64.dll and libusb-1.0.dll could not be put there. "))
            << notes.problems[0];
        // The comparison with wine covers both rounds: on Windows the word is found, so the left
        // side is false and equals wine; under Wine it must be absent, so both are true. The next
        // line is the mirror image, with Unix permissions named under Wine only.
        EXPECT_EQ(notes.problems[0].find("administrator") == std::string::npos, wine) << notes.problems[0];
        EXPECT_EQ(notes.problems[0].find("Unix permissions") != std::string::npos, wine) << notes.problems[0];
        EXPECT_EQ(notes.next, "Fix this, then run slidebridge-check --install C:\\game again.");
    }
    // Files held by the game: one problem for both.
    check::snapshot facts = game_snapshot(true);
    // Two files with the same fault share one sentence in the plural, "has them open" and "holds
    // them", where the single file of the first test gets "has it open" and "holds it".
    for (const char* file : {"slidebridge-v1-x86.dll", "libusb-1.0.dll"})
        facts.install.failures.push_back({file, true, check::file_fault::held, "Sharing violation."});
    EXPECT_EQ(check::advise(facts).problems,
              std::vector<std::string>{"slidebridge-v1-x86.dll and libusb-1.0.dll in C:\\game\\ could not be "
                                       "replaced: another program has them open (Sharing violation.). Close the "
                                       "program that holds them (the game, perhaps). The files there are unchanged."});
}

// The cause is told from two sources: the DLLs' log lines say that the shared memory failed, and
// the block facts say what is wrong with its folder or file. The last case, none, shows that the
// log alone is enough for the problem, with the folder given as the place to look.
TEST(Verdict, SharedMemoryFaultsNameTheFolderAndWhatToDo) {
    const struct {
        check::block_facts::fault_t fault;
        const char* said;
    } cases[] = {
        {check::block_facts::temp_is_file, ": the temporary folder (%TEMP%) C:\\Temp is a file, so its folder "
                                           "C:\\Temp\\slidebridge\\ cannot be made. Set TEMP and TMP to a folder"},
        {check::block_facts::folder_is_file, ": C:\\Temp\\slidebridge is a file, where its folder "
                                             "C:\\Temp\\slidebridge\\ belongs. Delete that file."},
        {check::block_facts::file_is_folder, ": in its folder C:\\Temp\\slidebridge\\, fcfe5b1100568d65af167d81acbed71d "
                                             "is a folder, where its file belongs. Delete that folder."},
        {check::block_facts::file_held, ": its file fcfe5b1100568d65af167d81acbed71d in C:\\Temp\\slidebridge\\ "
                                        "cannot be opened, as another program has it open. Close the game"},
        {check::block_facts::file_denied, ": Windows does not let this user open its file"},
        {check::block_facts::file_failed, "cannot be opened (Disk full.). Delete that file."},
        {check::block_facts::none, " (in its folder C:\\Temp\\slidebridge\\). Close the game"},
    };
    for (const auto& test : cases) {
        check::snapshot facts = running_snapshot();
        // Both sides fail with the general COM failure code E_FAIL, which says nothing about the
        // cause. The value has its top bit set, hence the cast: as a signed 32-bit number it is
        // -2147467259.
        facts.x86.init_result = static_cast<std::int32_t>(0x80004005);
        facts.x64.init_result = static_cast<std::int32_t>(0x80004005);
        // The path, file name and error text are the same in each round and only the fault
        // changes, so it alone selects the sentence.
        facts.block = {test.fault, "C:\\Temp", "C:\\Temp\\slidebridge\\", "fcfe5b1100568d65af167d81acbed71d",
                       "Disk full."};
        const char* message = "\"Failed to create/open shared memory fcfe5b1100568d65af167d81acbed71d: Opening the "
                              "shared memory failed, os error 2\"";
        // The same record is added for each side, as both processes meet the same fault. The two
        // records must still give one problem.
        check::add_log_line(facts.log, "x86", std::string("ERROR slidebridge -> Could not acquire shared memory: ") + message);
        check::add_log_line(facts.log, "x64", std::string("ERROR slidebridge -> Could not acquire shared memory: ") + message);
        check::advice notes = check::advise(facts);
        // One problem, about the shared memory, not the controller.
        ASSERT_EQ(notes.problems.size(), 1u) << test.said;
        EXPECT_TRUE(notes.problems[0].starts_with(
            "The shared memory that joins the game's two processes could not be set up"));
        EXPECT_NE(notes.problems[0].find(test.said), std::string::npos) << notes.problems[0];
    }
    // Without its record the folder is not the tool's business.
    check::snapshot facts = running_snapshot();
    // Both sides still run and the log has no such record, so a held file is what a working shared
    // memory may look like and must not be reported.
    facts.block.fault = check::block_facts::file_held;
    EXPECT_TRUE(check::advise(facts).problems.empty());
}

TEST(Verdict, AHeldControllerGetsOneInstruction) {
    check::snapshot facts = running_snapshot();
    // Both sides go back to their defaults: the verdict has to come from the probe alone, with no
    // DLL's result to lean on.
    facts.x86 = {};
    facts.x64 = {};
    facts.probe.outcome = check::probe_facts::held;
    facts.probe.call = "libusb_open";
    // The value is libusb's LIBUSB_ERROR_BUSY, the code for a device or interface that something
    // else has claimed.
    facts.probe.code = -6;
    facts.live = true;
    facts.waiting = true;
    check::advice waiting = check::advise(facts);
    ASSERT_EQ(waiting.problems.size(), 1u);
    // While the live view waits it picks the controller up by itself, so telling the player to
    // start the tool again would contradict the next step checked below.
    EXPECT_EQ(waiting.problems[0].find("start slidebridge-check again"), std::string::npos) << waiting.problems[0];
    EXPECT_NE(waiting.next.find("carries on by itself"), std::string::npos);
    // Once the player quit the wait, or in plain mode: start again.
    facts.waiting_ended = true;
    check::advice ended = check::advise(facts);
    EXPECT_NE(ended.problems[0].find("Close it, then start slidebridge-check again"), std::string::npos);
    EXPECT_EQ(ended.next.find("Waiting"), std::string::npos) << ended.next;
    EXPECT_NE(ended.next.find("start slidebridge-check again"), std::string::npos) << ended.next;
}

TEST(Verdict, AdviceNamesOnlyWhatTheCommandTakes) {
    for (bool installing : {false, true}) {
        check::snapshot facts = game_snapshot(installing);
        facts.x86.status = check::side_status::missing;
        facts.x86.init_result.reset();
        check::advice notes = check::advise(facts);
        ASSERT_FALSE(notes.problems.empty());
        // The folder was named with --install or --game, so pointing to --dir here would offer an
        // option that does not fit the command being run.
        EXPECT_EQ(notes.problems[0].find("--dir"), std::string::npos) << notes.problems[0];
        EXPECT_EQ(notes.next, std::string("Fix this, then run slidebridge-check ") +
                                  (installing ? "--install" : "--game") + " C:\\game again.");
    }
    // No variant known yet: --install copies once it can read the controller.
    check::snapshot absent = game_snapshot(true);
    // Only the probe's outcome changes, while facts.variant keeps the 1 from running_snapshot. The
    // wording therefore has to follow from the outcome together with the requested install.
    absent.probe.outcome = check::probe_facts::none;
    EXPECT_EQ(check::advise(absent).next, "Fix this first, then run slidebridge-check --install C:\\game again: once it can read the "
                          "controller, it copies the pair of DLLs the game needs.");
    // Without a game folder the DLLs' folder is one option away.
    check::snapshot facts = running_snapshot();
    facts.x86.status = check::side_status::missing;
    EXPECT_TRUE(said(check::advise(facts).problems, "--dir"));
}

// The last backslash is dropped because Windows programs commonly read a backslash before a
// closing quote as an escaped quote, which would swallow the rest of the line. A drive root is the
// exception: Y: without the backslash means the current folder on that drive.
TEST(Verdict, FoldersAreWrittenAsACommandLineTakesThem) {
    EXPECT_EQ(check::folder_argument("C:\\Games\\chuni\\"), "C:\\Games\\chuni");
    EXPECT_EQ(check::folder_argument("C:\\My Games\\chuni\\"), "\"C:\\My Games\\chuni\"");
    // There is no space here, but an unquoted & ends the command in cmd.exe and starts another, so
    // it needs quotes as well.
    EXPECT_EQ(check::folder_argument("D:\\a&b\\"), "\"D:\\a&b\"");
    // A drive's root keeps its backslash and needs no quotes around it.
    EXPECT_EQ(check::folder_argument("Y:\\"), "Y:\\");
}

TEST(Verdict, TheTitleOffersTheLedTestOnlyWhenItCanRun) {
    check::snapshot facts = running_snapshot();
    // Row 0 of the live view is the title, which carries the key help.
    std::string title = check::render_live(facts, 100, 40, false)[0];
    EXPECT_NE(title.find("q quits, l LED test, r report"), std::string::npos) << title;
    // One failed side is enough to withdraw the LED test, even though the x64 side still runs. The
    // key must leave the title and the others stay.
    facts.x86.init_result = static_cast<std::int32_t>(0x80004005);
    title = check::render_live(facts, 100, 40, false)[0];
    EXPECT_NE(title.find("q quits, r report"), std::string::npos) << title;
    // A new snapshot also clears the failed x86 result set above, so the last check rests on the
    // waiting state with neither side started.
    facts = check::snapshot{};
    facts.waiting = true;
    title = check::render_live(facts, 100, 40, false)[0];
    EXPECT_NE(title.find("q quits, r report"), std::string::npos) << title;
}

TEST(Verdict, ReportsAreKnownByTheirFirstLine) {
    check::report_context context{"Windows 10.0 build 19045", "C:\\tool", "slidebridge-check", "2026-12-26 01:00:00",
                                  "C:\\tool"};
    // The recognizer is tested on what render_report really writes and not on a copied first line,
    // so changing the heading in one of the two alone makes this fail.
    EXPECT_TRUE(check::is_report_start(check::render_report(running_snapshot(), context)));
    // Things that could be taken for a report: ini text, the first bytes of a Windows program, an
    // empty text, and the bare words "slidebridge-check report", which show that a similar
    // beginning is not enough.
    for (const char* text : {"[io3]\r\ncoin=0x33\r\n", "MZ\x90", "", "slidebridge-check report"})
        EXPECT_FALSE(check::is_report_start(text)) << text;
}

}  // namespace
