// The report file's layout: what a help request needs, the last plain
// snapshot and every kept log record, with Windows line ends.
#include "render.h"

#include "host_settings_advice.h"
#include "probe_outcomes.h"
#include "render_rows.h"
#include "words.h"

namespace check {

// A text shorter than the opening words, an empty one included, is not a report. If the words
// change, reports written with the old ones are no longer recognised.
bool is_report_start(std::string_view text) { return text.starts_with(report_first_words); }

// Builds the whole text with bare "\n" and converts it in one pass at the end, so nothing added on
// the way may bring its own "\r\n".
std::string render_report(const snapshot& facts, const advice& notes, const report_context& context) {
    std::string text = std::string(report_first_words) + context.written_at + "\n";
    text += "Attach this file to a help request.\n\n";
    // The labels are padded by hand to 14 columns, the width that the plain snapshot's rows use.
    text += "tool          slidebridge-check " + facts.tool_version + "\n";
    text += "windows       " + context.windows_version + "\n";
    text += "tool folder   " + context.tool_folder + "\n";
    text += "work folder   " + context.working_folder + "\n";
    text += "command line  " + context.command_line + "\n";
    text += "ini file      " + ini_text(facts.keys) + "\n";
    text += "game folder   " + (facts.folder.game.empty()
                                    ? std::string("none named (no --game or --install): the DLLs' folders below")
                                    : facts.folder.game) +
            "\n";
    // Three cases: the ini was read (the count may be 0), reading it failed and the reason is
    // given, or neither, and then no row appears.
    if (facts.folder.ini_read) {
        text += "ini DLLs      " + std::to_string(facts.folder.ini_dlls.size()) +
                " values of segatools.ini name a DLL (the host's IO DLL settings among them)\n";
        for (const ini_dll& dll : facts.folder.ini_dlls) text += "  " + ini_dll_text(dll) + "\n";
    } else if (!facts.folder.ini_error.empty()) {
        text += "ini DLLs      segatools.ini could not be read: " + facts.folder.ini_error + "\n";
    }
    text += "x86 DLL from  " + facts.x86.folder + "\n";
    text += "x64 DLL from  " + facts.x64.folder + "\n";
    text += "user name     Paths in this file show your Windows user name where they lie in your user folder "
            "(C:\\Users\\NAME\\...); blank it out before you post the file in public.\n";
    // The "=" keeps a variable that is set but empty apart from an unset one: the first shows a
    // lone "=".
    text += "SLIDEBRIDGE_LOG " + (facts.log_filter_set ? "=" + facts.log_filter : std::string("unset (the tool used info)")) +
            "\n\nfiles\n";
    for (const file_facts& file : facts.files) text += "  " + file.path + "  " + file.version + "\n";

    const probe_facts& probe = facts.probe;
    text += "\nprobe\n";
    text += "  libusb        " + (probe.libusb_path.empty() ? std::string("-") : probe.libusb_path) +
            (probe.libusb_version.empty() ? "" : "  version " + probe.libusb_version) + "\n";
    if (!probe.load_error.empty()) text += "  load error    " + probe.load_error + "\n";
    text += "  result        " + probe_summary(probe) + "\n";
    text += format("  devices       %d listed, %d with ID ", probe.devices, probe.controllers) + controller_id_text() + "\n";
    text += format("  reports       %d read in %.2f s, first %d bytes\n", probe.reports, probe.waited_s,
                   probe.report_length);

    // The snapshot goes in unwrapped. Its recent log records appear here and again in the full
    // list below.
    text += "\nlast snapshot\n" + render_plain(facts, notes, 1, 1);
    text += format("\nlog (%zu kept of %u lines)\n", facts.log.all.size(), facts.log.lines);
    for (const log_entry& entry : facts.log.all) text += "  [" + entry.side + "] " + entry.line + "\n";

    // Notepad and mail programs want Windows line ends.
    std::string windows;
    // Puts "\r" before every "\n": "a\nb" becomes "a\r\nb". A line that already ended in "\r\n"
    // would come out with two "\r".
    for (char c : text) {
        if (c == '\n') windows += '\r';
        windows += c;
    }
    return windows;
}

}  // namespace check
