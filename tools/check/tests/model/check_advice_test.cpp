// The advice for each record the library writes, each probe outcome and
// each setup fault: the sentence, the status and the next step.
#include <gtest/gtest.h>

#include <algorithm>

#include "advice.h"
#include "install_offer.h"
#include "probe_outcomes.h"
#include "render.h"
#include "running_snapshot.h"
#include "setup_advice.h"
#include "words.h"

namespace {
// Runs the advice afresh and puts each problem on its own line. No problems gives an empty string,
// so a test can search for part of a sentence or compare with "" to prove that nothing was
// reported. Hints, status and next step are left out.
std::string joined_problems(const check::snapshot& facts) {
    std::string text;
    for (const std::string& problem : check::advise(facts).problems) text += problem + "\n";
    return text;
}

// Every error record the library writes gets a sentence that says what to do.
TEST(Advice, EachLibraryRecordGetsItsSentence) {
    // `message` is the record's text after the level and the library's name, which the loop puts
    // in front. `advice_part` is a fragment of the expected sentence, so wording outside it may
    // change without breaking the test.
    struct record_case {
        const char* message;
        const char* advice_part;
    } cases[] = {
        {"Could not initialize controller: \"Device not found.\"", "Device not found. Plug the controller in"},
        {"Could not initialize controller: \"libusb-1.0.dll could not be loaded: The specified module could not be "
         "found. (os error 126)\"",
         "libusb-1.0.dll is missing"},
        {"Could not initialize controller: \"libusb-1.0.dll has no entry point libusb_init\"", "Replace it"},
        {"Could not initialize controller: Busy", "another program may be using it. Close the game"},
        {"Could not initialize controller: Access", "start again (Access: selecting its configuration"},
        {"Could not initialize controller: NotSupported", "Install WinUSB"},
        {"Could not initialize controller: NotFound", "Install WinUSB"},
        {"Could not initialize controller: NoDevice", "went away"},
        {"Could not initialize controller: Io", "USB error while opening the controller. Plug the controller in again, try another USB port, then restart (Io)."},
        {"Could not initialize controller: \"Could not store device handle\"", "the first connection stays in use. Nothing to do"},
        {"Could not acquire shared memory: \"Failed to create/open shared memory fcfe5b1100568d65af167d81acbed71d: "
         "Opening the shared memory failed, os error 2\"",
         "%TEMP%\\slidebridge"},
        {"Could not obtain shared memory for controller input: \"Failed to create/open shared memory x\"",
         "%TEMP%\\slidebridge"},
        {"Failed to read data from controller: Timeout", "no input report for 20 ms"},
        // libusb on WinUSB reads a long report in pieces: Overflow says nothing of the variant.
        {"Failed to read data from controller: Overflow", "Reading the controller failed. Plug the controller in again; if it keeps happening, try another USB port (Overflow)."},
        {"Failed to read data from controller: NoDevice", "does not reconnect"},
        {"Failed to read data from controller: Pipe", "does not reconnect"},
        {"Failed to read data from controller: Other", "try another USB port (Other)."},
        {"Could not write slider LED data: Timeout", "LED packet"},
        {"Could not write RGB LED data: Pipe", "LED packet"},
    };
    for (const record_case& entry : cases) {
        // A new snapshot for each case keeps the log to one record. With a shared one, the
        // sentence for an earlier record could satisfy a later case.
        check::snapshot facts = running_snapshot();
        // The record enters as a whole log line through add_log_line rather than being set as a
        // parsed field, so the case covers the reading of the line as well as the choice of the
        // sentence.
        check::add_log_line(facts.log, "x86", std::string("ERROR slidebridge -> ") + entry.message);
        std::string problems = joined_problems(facts);
        EXPECT_NE(problems.find(entry.advice_part), std::string::npos) << entry.message << "\n" << problems;
    }
}

// Each case breaks one thing in a snapshot that otherwise works and looks for the sentence naming
// it. Several cases also pin the error code in the sentence, since that is what a helper needs
// from a player's report.
TEST(Advice, SetupFailuresAreNamed) {
    // `change` is a plain function pointer, so the lambdas in the table cannot capture anything;
    // what a case needs has to be written inside it.
    struct side_case {
        void (*change)(check::snapshot&);
        const char* advice_part;
    } cases[] = {
        {[](check::snapshot& f) { f.x86.status = check::side_status::missing; },
         "slidebridge-v1-x86.dll was not found in C:\\game\\"},
        {[](check::snapshot& f) {
             // Windows error 193 means a module of the wrong word size or format. The sentence has
             // to turn it into "not a 32-bit DLL" here and into "not a 64-bit DLL" for the other
             // side further down, and still quote the original error.
             f.x86.status = check::side_status::load_failed;
             f.x86.load_error = "LoadLibrary failed, os error 193";
         },
         "slidebridge-v1-x86.dll could not be loaded: it is not a 32-bit DLL. Use slidebridge-v1-x86.dll from the package (LoadLibrary failed, os error 193)."},
        {[](check::snapshot& f) { f.x86.init_result = static_cast<std::int32_t>(0x80004005); },
         "no slider input and its lights stay dark (chuni_io_slider_init failed, 0x80004005)."},
        {[](check::snapshot& f) { f.inputs.slider_callback_total = 0; }, "The slider thread does not run"},
        {[](check::snapshot& f) { f.x64.status = check::side_status::missing; },
         "slidebridge-v1-x64.dll was not found in C:\\game\\"},
        {[](check::snapshot& f) {
             // The status is the same as for a missing DLL; the extra flag says the helper program
             // is what is absent. The advice then has to name the exe to copy, because copying the
             // DLL again would not help.
             f.x64.status = check::side_status::missing;
             f.x64.helper_missing = true;
         },
         "Copy slidebridge-check-jvs.exe from the release folder beside slidebridge-check.exe."},
        {[](check::snapshot& f) {
             f.x64.status = check::side_status::load_failed;
             f.x64.load_error = "LoadLibrary failed, os error 193";
         },
         "it is not a 64-bit DLL"},
        {[](check::snapshot& f) {
             // The side was started and then stopped, which differs from a failed load: the
             // sentence names the helper program and its exit code, here 3.
             f.x64.status = check::side_status::ended;
             f.x64.exit_code = 3;
         },
         "ended unexpectedly (slidebridge-check-jvs.exe, exit code 3)"},
        {[](check::snapshot& f) { f.x64.init_result = static_cast<std::int32_t>(0x80004005); },
         "the game's 64-bit process would get no air beams, test, service or coins (chuni_io_jvs_init failed, 0x80004005)."},
        {[](check::snapshot& f) { f.x64.api_version = 0x0101; }, "interface version 0x0101"},
        {[](check::snapshot& f) {
             // The line is a warning about the filter, not an ERROR record, yet it has to count as
             // a problem. The sentence quotes the filter's value, so the case sets the same text
             // in both places.
             f.log_filter = "a/b/c";
             check::add_log_line(f.log, "x86", "warning: invalid logging spec 'a/b/c', ignoring it (too many '/'s)");
         },
         "SLIDEBRIDGE_LOG has a value the library cannot read (a/b/c)"},
    };
    for (const side_case& entry : cases) {
        check::snapshot facts = running_snapshot();
        entry.change(facts);
        std::string problems = joined_problems(facts);
        EXPECT_NE(problems.find(entry.advice_part), std::string::npos) << entry.advice_part << "\n" << problems;
    }
    // The counterpart to the table: the unchanged snapshot has no problems, so the sentences above
    // come from the changes and not from the starting state.
    EXPECT_TRUE(check::advise(running_snapshot()).problems.empty());
    // An INFO record must not be taken for a failure just because it comes from the library.
    check::snapshot info = running_snapshot();
    check::add_log_line(info.log, "x86", "INFO slidebridge -> Input thread started");
    EXPECT_TRUE(check::advise(info).problems.empty());
}

// What the probe found, in one sentence each; a variant that differs from
// the loaded DLLs names the pair to use.
TEST(Advice, ProbeOutcomesGetTheirSentence) {
    using probe = check::probe_facts;
    // The first four values are copied into the probe's facts, and `forced` stands for --variant,
    // with 0 for not given. Report lengths 11 and 36 belong to variants 1 and 2; 20 and 65 fit
    // neither and have to be reported as unknown.
    struct probe_case {
        probe::outcome_t outcome;
        const char* call;
        // libusb's own negative error number. The sentence shows its name instead, so -5 has to
        // appear as NotFound and -3 as Access. The outcome matters more than the number: it
        // decides whether the player is told to install a driver or to close another program.
        int code;
        int report_length;
        int forced;
        const char* advice_part;  // empty: no problem
    } cases[] = {
        {probe::none, "", 0, 0, 0, "No controller is attached."},
        {probe::wrong_driver, "libusb_open", -12, 0, 0, "Install WinUSB for the device with USB ID 1CCF 2333"},
        {probe::wrong_driver, "libusb_open", -5, 0, 0, "(libusb_open: NotFound)."},
        {probe::held, "libusb_claim_interface", -6, 0, 0,
         "held by another program. Is the game or another slidebridge-check running?"},
        {probe::held, "libusb_open", -3, 0, 0, "(libusb_open: Access)."},
        {probe::open_failed, "libusb_open", -1, 0, 0, "could not be opened"},
        {probe::silent, "", 0, 0, 0, "sent no input report"},
        {probe::usable, "", 0, 20, 0, "sends 20-byte reports: slidebridge knows 11 bytes"},
        // The probe reads one byte more than 64: a full read is a longer report.
        {probe::usable, "", 0, 65, 0, "sends reports longer than 64 bytes: slidebridge knows 11 bytes"},
        {probe::usable, "", 0, 36, 1,
         "speaks variant 2 (36-byte reports), but variant 1 was chosen with --variant: give the game "
         "slidebridge-v2-x86.dll and slidebridge-v2-x64.dll"},
        {probe::usable, "", 0, 11, 0, ""},
        {probe::usable, "", 0, 11, 1, ""},
    };
    for (const probe_case& entry : cases) {
        check::snapshot facts = running_snapshot();
        facts.probe.outcome = entry.outcome;
        facts.probe.call = entry.call;
        facts.probe.code = entry.code;
        facts.probe.report_length = entry.report_length;
        facts.forced_variant = entry.forced;
        std::string problems = joined_problems(facts);
        // An empty fragment has to be compared for equality, because a search for "" succeeds in
        // any text and would let an unwanted problem through.
        if (*entry.advice_part == '\0')
            EXPECT_EQ(problems, "") << entry.outcome;
        else
            EXPECT_NE(problems.find(entry.advice_part), std::string::npos) << entry.advice_part << "\n" << problems;
    }
    // The library's own "Device not found." sentence gives way to the probe's.
    check::snapshot facts = running_snapshot();
    // A device with the wrong driver is attached, so the library's "Device not found." would send
    // the player the wrong way. With both the probe's finding and the library's record present,
    // that sentence must be absent.
    facts.probe.outcome = probe::wrong_driver;
    check::add_log_line(facts.log, "x86", "ERROR slidebridge -> Could not initialize controller: \"Device not found.\"");
    EXPECT_EQ(joined_problems(facts).find("Device not found."), std::string::npos) << joined_problems(facts);
}

// ok means seen working: a side that has not answered yet is no problem,
// but leaves the status short of ok.
TEST(Advice, OkOnlyWhenBothSidesWereSeenWorking) {
    // `status` is the complete status line, not a fragment. The first case changes nothing and
    // shows that the starting snapshot is "ok", so each other status is due to its own change.
    struct pending_case {
        void (*change)(check::snapshot&);
        const char* status;
    } cases[] = {
        {[](check::snapshot&) {}, "ok"},
        {[](check::snapshot& f) { f.x64.status = check::side_status::not_started; },
         "not checked yet: the 64-bit side (air, buttons, coins) has not answered"},
        {[](check::snapshot& f) { f.x64.init_result.reset(); }, "not checked yet: the 64-bit side (air, buttons, coins) has not answered"},
        {[](check::snapshot& f) {
             // Zero callbacks and polls after one second are still pending. In
             // SetupFailuresAreNamed the same zero callbacks, with the snapshot's own elapsed
             // time, are a problem, so setting `elapsed_s` is what separates "not yet" from "does
             // not run".
             f.inputs.jvs_poll_total = 0;
             f.inputs.slider_callback_total = 0;
             f.elapsed_s = 1;
         },
         "not checked yet: no slider callback yet, the 64-bit side (air, buttons, coins) has not been asked for "
         "input yet"},
        {[](check::snapshot& f) { f.probe.outcome = check::probe_facts::none; }, "FAILED"},
    };
    for (const pending_case& entry : cases) {
        check::snapshot facts = running_snapshot();
        entry.change(facts);
        check::advice notes = check::advise(facts);
        EXPECT_EQ(check::status_line(notes), entry.status);
        // Ties the two answers together: all_well has to be true exactly when the status reads
        // "ok". A pending side gives neither a problem nor success.
        EXPECT_EQ(check::all_well(notes), std::string(entry.status) == "ok") << entry.status;
        // Looks for the whole row, from the line end before it to the one after it, with the label
        // padded to 14 columns. This catches a status that is right but followed by other text,
        // and a changed label width.
        EXPECT_NE(check::render_plain(facts, 1, 1).find(std::string("\nstatus        ") + entry.status + "\n"),
                  std::string::npos)
            << entry.status;
    }
}

// A plain check's first window waits until each side works or never will.
TEST(Advice, SidesAnswerOnceEachWorksOrNeverWill) {
    using check::side_status;
    // `answered` means that waiting longer would change nothing, not that the side works. The
    // table therefore pairs states that may still improve, expected false, with failures that are
    // final, expected true.
    struct answer_case {
        const char* what;
        void (*change)(check::snapshot&);
        bool answered;
    } cases[] = {
        {"both seen working", [](check::snapshot&) {}, true},
        {"no helper line yet", [](check::snapshot& f) { f.x64.status = side_status::not_started; }, false},
        {"helper loaded, no init yet", [](check::snapshot& f) { f.x64.init_result.reset(); }, false},
        {"no poll yet", [](check::snapshot& f) { f.inputs.jvs_poll_total = 0; }, false},
        {"no slider callback yet", [](check::snapshot& f) { f.inputs.slider_callback_total = 0; }, false},
        {"x64 init failed", [](check::snapshot& f) {
             // The poll count is zero here as in "no poll yet", but the init has failed, so no
             // poll can be expected. The failure has to be looked at before the count, or the
             // first window would wait for something that does not come.
             f.x64.init_result = static_cast<std::int32_t>(0x80004005);
             f.inputs.jvs_poll_total = 0;
         }, true},
        {"x86 init failed", [](check::snapshot& f) {
             f.x86.init_result = static_cast<std::int32_t>(0x80004005);
             f.inputs.slider_callback_total = 0;
         }, true},
        {"x64 DLL missing", [](check::snapshot& f) {
             f.x64.status = side_status::missing;
             f.x64.init_result.reset();
         }, true},
        {"helper ended", [](check::snapshot& f) { f.x64.status = side_status::ended; }, true},
        {"x86 held back", [](check::snapshot& f) {
             // The status is not_started, which alone would mean keep waiting. The reason in
             // `held_back` makes it final: the DLL was kept from starting on purpose, so the side
             // counts as answered.
             f.x86.status = side_status::not_started;
             f.x86.init_result.reset();
             f.x86.held_back = "libusb could not start";
         }, true},
        {"x86 failed to load", [](check::snapshot& f) {
             f.x86.status = side_status::load_failed;
             f.x86.init_result.reset();
         }, true},
    };
    for (const answer_case& entry : cases) {
        check::snapshot facts = running_snapshot();
        entry.change(facts);
        EXPECT_EQ(check::sides_answered(facts), entry.answered) << entry.what;
    }
}

// Covers both forms of an unusable key: the code 0, and a code that is not zero but has no name.
// The problem has to name the key and its code, so that the player can find the setting.
TEST(Advice, KeysThatAreNoKeyAreFlagged) {
    check::snapshot facts = running_snapshot();
    facts.keys.coin = 0;  // coin=C
    facts.keys.coin_name = "";
    EXPECT_NE(joined_problems(facts).find("The coin key can never work: its code 0x00 is no key"), std::string::npos);
    // Starts again from a working snapshot; otherwise the coin key's fault would stay in the text
    // beside that of the test key.
    facts = running_snapshot();
    facts.keys.test = 0xE8;
    facts.keys.test_name = "";
    EXPECT_NE(joined_problems(facts).find("The test key can never work: its code 0xE8"), std::string::npos);
    // The same fault has to show in the live view's keys row. 120 columns by 40 rows leaves room
    // for it, and the last argument asks for ASCII.
    std::vector<std::string> lines = check::render_live(facts, 120, 40, false);
    bool shown = false;
    // The row's place depends on which other lines are shown, so the loop searches them all and
    // keeps a match once found. The text also includes the service key, which shows that a usable
    // key beside the bad one is still given by name.
    for (const std::string& line : lines) shown |= line.find("test 0xE8 (no key!)  service 0x32 2") != std::string::npos;
    EXPECT_TRUE(shown);
}

// The next step: the three files and their folder on success, the game's
// folder ready after --game, and no pair of DLLs while no variant is known.
TEST(Advice, NextStepNamesWhatToDo) {
    // `next_part` has to be in the next step and `absent` must not be. The second one guards
    // against contradictions, such as telling the player to copy files into a folder that is
    // already complete.
    struct next_case {
        void (*change)(check::snapshot&);
        const char* next_part;  // empty: no next step yet
        const char* absent;     // must not be said
    } cases[] = {
        {[](check::snapshot&) {},
         "Copy slidebridge-v1-x86.dll, slidebridge-v1-x64.dll and libusb-1.0.dll from C:\\game\\ into the game's "
         "folder",
         "ready"},
        {[](check::snapshot& f) { check_game_folder(f, "D:\\chuni\\"); },
         "D:\\chuni\\ is ready: segatools.ini names slidebridge-v1-x86.dll in [plugins] left and "
         "slidebridge-v1-x64.dll in [plugins] right, and both are in place with libusb-1.0.dll. Start the game.",
         "Copy"},
        {[](check::snapshot& f) { f.probe.outcome = check::probe_facts::none; },
         "Fix this first, then start slidebridge-check again", "slidebridge-v1"},
        {[](check::snapshot& f) {
             // The probe's outcome is the same as in the case before; `waiting` alone turns "Fix
             // this first" into a request to wait. Neither may name a pair of DLLs, because
             // without a controller the variant is not known.
             f.probe.outcome = check::probe_facts::none;
             f.waiting = true;
         },
         "Waiting for the controller", "slidebridge-v1"},
        {[](check::snapshot& f) { f.x64.init_result.reset(); }, "", ""},
    };
    for (const next_case& entry : cases) {
        check::snapshot facts = running_snapshot();
        entry.change(facts);
        std::string next = check::advise(facts).next;
        // This case has to leave the loop early. A search for its empty `absent` text would
        // succeed at position 0, and the check for absence below would fail.
        if (*entry.next_part == '\0') {
            EXPECT_EQ(next, "");
            continue;
        }
        EXPECT_NE(next.find(entry.next_part), std::string::npos) << next;
        EXPECT_EQ(next.find(entry.absent), std::string::npos) << next;
    }
}

// The value as written and the code it was read as are separate facts: "C" reads as 0. A single
// letter has an obvious key, so the advice gives its code: C is 0x43, and a small f is treated as
// F, 0x46. "F1" is no single letter and gets the general advice.
TEST(Advice, KeyValuesAreQuotedAsWritten) {
    const struct {
        const char* written;
        const char* advice_part;
    } cases[] = {
        {"C", "coin=\"C\" in C:\\game\\segatools.ini reads as 0x00, which is no key on this keyboard. Key codes "
              "are numbers: for the key C write coin=0x43"},
        {"f", "for the key F write coin=0x46"},
        {"F1", "coin=\"F1\" in C:\\game\\segatools.ini reads as 0x00, which is no key on this keyboard. Set coin= in "
               "section [io3] of C:\\game\\segatools.ini to a key's code"},
    };
    for (const auto& entry : cases) {
        check::snapshot facts = running_snapshot();
        facts.keys.ini_path = "C:\\game\\segatools.ini";
        // Code 0 with an empty name is what makes the key unusable. The written text alone would
        // not raise the problem; it decides how the sentence explains it.
        facts.keys.coin = 0;
        facts.keys.coin_name = "";
        facts.keys.coin_text = entry.written;
        std::string problems = joined_problems(facts);
        EXPECT_NE(problems.find(entry.advice_part), std::string::npos) << problems;
    }
    // The mouse buttons are keys the DLL sees: a hint, no problem.
    check::snapshot facts = running_snapshot();
    // The code 1 is the left mouse button, while the key labelled 1 has the code 0x31. A player
    // who writes coin=1 probably means the key, but the setting does work, so it gives a hint and
    // leaves the problems empty.
    facts.keys.coin = 1;
    facts.keys.coin_name = "left mouse button";
    check::advice notes = check::advise(facts);
    EXPECT_TRUE(notes.problems.empty());
    // Stops the test here when there is no hint, since the next line reads the first element and
    // would run past the end of an empty list.
    ASSERT_FALSE(notes.hints.empty());
    EXPECT_NE(notes.hints[0].find("For the key 1 of the main keyboard write coin=0x31"), std::string::npos);
}

// SLIDEBRIDGE_LOG values that drop error records: the library's own rules.
TEST(Advice, HiddenErrorRecordsAreNamedWhenSomethingFails) {
    // The flag says whether error records still come through. "sli=error" counts, so the start of
    // the library's name is enough to match. "info/thread" does not, since the text after the
    // slash filters records by content, and in "off,tapdeck=info" the exception is for another
    // name.
    const std::pair<const char*, bool> values[] = {
        {"", true},  {"info", true},   {"error", true},        {"slidebridge=info", true}, {"sli=error", true},
        {"off", false}, {"OFF", false}, {"slidebridge=off", false}, {"info/thread", false},  {"off,tapdeck=info", false},
    };
    for (const auto& [value, shown] : values) EXPECT_EQ(check::shows_error_records(value), shown) << value;

    check::snapshot facts = running_snapshot();
    // The value and the finding that it hides errors are separate facts of the snapshot, and
    // advise reads the finding. A change to `log_filter` alone would not test this case.
    facts.log_filter = "off";
    facts.error_records_hidden = true;
    EXPECT_EQ(joined_problems(facts), "");  // nothing fails that could be seen...
    // ...but a failure would not show, so the status is never ok.
    const check::advice notes = check::advise(facts);
    EXPECT_FALSE(check::all_well(notes));
    EXPECT_EQ(check::status_line(notes),
              "not checked yet: failures, since SLIDEBRIDGE_LOG=off hides the library's error records (start again "
              "with SLIDEBRIDGE_LOG unset: set SLIDEBRIDGE_LOG=)");
    // Once something visibly fails, the hidden records matter for finding the cause, so the filter
    // moves from the status line into the problems.
    facts.probe.outcome = check::probe_facts::none;
    EXPECT_NE(joined_problems(facts).find("SLIDEBRIDGE_LOG=off hides the library's error records"), std::string::npos);
}

// Load code 193 from the probe and the library's record describe one fault. The sentence about the
// word size has to appear and "is missing" must not, although a record with the same opening and
// os error 126 does mean a missing file.
TEST(Advice, WrongWordSizeOfLibusbIsNamed) {
    check::snapshot facts = running_snapshot();
    facts.probe.outcome = check::probe_facts::no_libusb;
    facts.probe.load_code = 193;
    check::add_log_line(facts.log, "x86",
                        "ERROR slidebridge -> Could not initialize controller: \"libusb-1.0.dll could not be loaded: "
                        "%1 is not a valid Win32 application. (os error 193)\"");
    std::string problems = joined_problems(facts);
    EXPECT_NE(problems.find("The libusb-1.0.dll beside slidebridge-v1-x86.dll is not a 32-bit DLL"), std::string::npos)
        << problems;
    EXPECT_EQ(problems.find("is missing"), std::string::npos) << problems;
}


// The simulated controller checks the DLLs like a real one, but none of its
// files is offered for a game, and no game's folder is ready with it.
TEST(Advice, SimulatedControllerReachesNoGame) {
    // `said` is looked for in the next step when `ok` is true and in the first problem otherwise.
    // The same simulated libusb is acceptable while no game is named, and becomes a problem as
    // soon as a game's folder is involved.
    struct simulated_case {
        void (*change)(check::snapshot&);
        bool ok;
        const char* said;  // in the first problem, or in the next step when ok
    } cases[] = {
        {[](check::snapshot&) {}, true,
         "Nothing here goes into a game: C:\\sim\\libusb-1.0.dll is the test-only simulated controller."},
        {[](check::snapshot& f) { f.folder.game = "D:\\chuni\\"; }, false,
         "C:\\sim\\libusb-1.0.dll is the test-only simulated controller, not libusb"},
        {[](check::snapshot& f) {
             // A refused install has to be explained by its own sentence, which says that nothing
             // was copied. The game folder is set too, since that sentence names it.
             f.folder.game = "D:\\chuni\\";
             f.install.refused = true;
         },
         false, "slidebridge-check copied nothing into D:\\chuni\\: the libusb-1.0.dll it would copy"},
    };
    for (const simulated_case& entry : cases) {
        check::snapshot facts = running_snapshot();
        facts.probe.simulated = true;
        facts.probe.libusb_path = "C:\\sim\\libusb-1.0.dll";
        entry.change(facts);
        check::advice notes = check::advise(facts);
        EXPECT_EQ(check::all_well(notes), entry.ok) << entry.said;
        // Falls back to an empty text when no problem was reported, so a failing case ends in a
        // readable message instead of reading past the end of the list.
        std::string said = entry.ok ? notes.next : notes.problems.empty() ? std::string() : notes.problems[0];
        EXPECT_NE(said.find(entry.said), std::string::npos) << said;
        // Holds in each case, with or without a problem: the next step must neither tell the
        // player to copy the files nor call a folder ready while the controller is simulated.
        EXPECT_EQ(notes.next.find("Copy"), std::string::npos) << notes.next;
        EXPECT_EQ(notes.next.find("ready"), std::string::npos) << notes.next;
        EXPECT_NE(check::render_plain(facts, 1, 1).find("variant 1 (detected), simulated controller, watched"),
                  std::string::npos);
    }
}

// A dropped game's folder without the variant's DLLs or libusb beside them
// is offered the install key in the live view, with what it copies from
// where to where; not in a plain run, not after an install, not without a
// known variant, not for the simulated controller's files, not for a folder
// that has them all.
TEST(Advice, ADroppedFolderLackingTheFilesIsOfferedTheInstallKey) {
    // `offered` is expected just when a file is lacking and every other condition for an install
    // holds. The cases expected false take away one condition at a time, so a condition dropped
    // from the code shows up under its own name.
    struct offer_case {
        const char* name;
        void (*change)(check::snapshot&);
        bool offered;
    } cases[] = {
        {"no x86 DLL", [](check::snapshot& f) { f.x86.status = check::side_status::missing; }, true},
        {"no x64 DLL", [](check::snapshot& f) { f.x64.status = check::side_status::missing; }, true},
        {"no libusb beside", [](check::snapshot& f) { f.folder.libusb_elsewhere = true; }, true},
        {"all three there", [](check::snapshot&) {}, false},
        {"the helper missing, not the DLL",
         [](check::snapshot& f) {
             // The side counts as missing here too, but it is the helper that is absent, not the
             // DLL. Installing copies DLLs and would not bring it back, so the key must not be
             // offered.
             f.x64.status = check::side_status::missing;
             f.x64.helper_missing = true;
         },
         false},
        {"a plain run", [](check::snapshot& f) { f.x86.status = check::side_status::missing; f.live = false; }, false},
        {"after --install",
         [](check::snapshot& f) {
             f.x86.status = check::side_status::missing;
             f.install.requested = true;
         },
         false},
        {"no folder named", [](check::snapshot& f) { f.x86.status = check::side_status::missing; f.folder.game.clear(); },
         false},
        {"variant unknown",
         [](check::snapshot& f) {
             // Without a controller there is no detected variant, and so no way to tell which pair
             // of DLLs to copy, even though one is lacking.
             f.x86.status = check::side_status::missing;
             f.probe.outcome = check::probe_facts::none;
         },
         false},
        {"simulated controller",
         [](check::snapshot& f) {
             f.x86.status = check::side_status::missing;
             f.probe.simulated = true;
         },
         false},
    };
    for (const offer_case& entry : cases) {
        check::snapshot facts = running_snapshot();
        // Sets up a live view with a named game folder, a release folder and a found ini. `change`
        // runs after this, so a case can take one of these back, as "a plain run" does with `live`
        // and "no folder named" does with the game folder.
        facts.live = true;
        facts.folder.game = "D:\\chuni\\";
        facts.folder.release = "C:\\slidebridge-0.2.0\\";
        facts.keys.ini_found = true;
        entry.change(facts);
        EXPECT_EQ(check::install_offered(facts), entry.offered) << entry.name;
        check::advice notes = check::advise(facts);
        std::vector<std::string> rows = check::render_live(facts, 120, 40, true);
        // The title names l first where there are lights to drive; the next
        // step names i.
        bool title_offers = rows[0].ends_with("q quits, i install, r report");
        EXPECT_EQ(title_offers, entry.offered && !check::led_test_possible(facts)) << entry.name << ": " << rows[0];
        if (entry.offered) {
            // Compares the full sentence, because the player agrees to a change in the game's
            // folder on the strength of it: it names the files, where they come from, where they
            // go and what becomes of files they replace.
            EXPECT_EQ(notes.next, "Press i: slidebridge-check copies slidebridge-v1-x86.dll, slidebridge-v1-x64.dll "
                                  "and libusb-1.0.dll from C:\\slidebridge-0.2.0\\ into D:\\chuni\\ (keeping any file "
                                  "it replaces as NAME.old), then checks that folder again.")
                << entry.name;
        } else {
            EXPECT_EQ(notes.next.find("Press i"), std::string::npos) << entry.name << ": " << notes.next;
        }
    }
}

}  // namespace
