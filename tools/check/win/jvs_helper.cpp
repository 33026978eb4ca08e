// The JVS side: starting slidebridge-check-jvs.exe in a job, and reading its lines into the state.
#include "jvs_helper.h"

#include <windows.h>

#include <atomic>

#include "backends/variants.h"
#include "check_state.h"
#include "child_process.h"
#include "paths.h"
#include "pipe_lines.h"
#include "thread_names.h"

namespace check {
namespace {

// Where the helper's lines go, set by start_jvs_side.
check_state* state = nullptr;
host::child_process helper;
// The reader writes into the state: main waits for it before it returns.
HANDLE helper_reader = nullptr;
std::atomic<bool> quitting{false};  // the tool is ending the helper itself

void take_helper_line(std::string_view line) {
    jvs_line parsed = parse_jvs_line(line);
    std::lock_guard guard(state->lock);
    switch (parsed.kind) {
    case jvs_line::loaded:
        state->facts.x64.status = side_status::running;
        state->facts.x64.api_version = parsed.api_version;
        break;
    case jvs_line::init:
        state->facts.x64.init_result = parsed.status;
        break;
    case jvs_line::load_failed:
        state->facts.x64.status = side_status::load_failed;
        state->facts.x64.load_error = parsed.reason;
        break;
    case jvs_line::state:
        state->facts.inputs.jvs_seen = true;
        state->facts.inputs.jvs = parsed.jvs;
        state->facts.inputs.jvs_poll_total = parsed.jvs.polls;
        state->jvs_change_total = parsed.jvs.changes;
        state->facts.inputs.beams_seen |= parsed.jvs.beams;
        state->facts.inputs.buttons_seen |= parsed.jvs.buttons;
        break;
    case jvs_line::not_protocol:
        add_log_line(state->facts.log, "x64", line);
        break;
    }
}

DWORD WINAPI read_helper_output(void* pipe) {
    name_this_thread(L"check helper");
    read_lines(static_cast<HANDLE>(pipe), take_helper_line);
    // The pipe closes when the helper ends; that is news unless we ended it.
    WaitForSingleObject(helper.info.hProcess, 2000);
    DWORD code = 0;
    GetExitCodeProcess(helper.info.hProcess, &code);
    if (!quitting.load()) {
        std::lock_guard guard(state->lock);
        if (state->facts.x64.status == side_status::running || state->facts.x64.status == side_status::not_started) {
            state->facts.x64.status = side_status::ended;
            state->facts.x64.exit_code = code;
        }
    }
    return 0;
}

// The 64-bit helper could not be started; `code` is the OS error.
void jvs_start_failed(DWORD code) {
    std::lock_guard guard(state->lock);
    state->facts.x64.status = side_status::load_failed;
    state->facts.x64.load_error = "could not start (os error " + std::to_string(code) + ")" +
                           (code == ERROR_EXE_MACHINE_TYPE_MISMATCH || code == ERROR_BAD_EXE_FORMAT
                                ? ": the game's 64-bit side (air, buttons, coins) needs a 64-bit Windows"
                                : "");
}

}  // namespace

std::wstring find_helper(const std::wstring& tool_folder, const std::wstring& x64_folder) {
    std::wstring beside = tool_folder + helper_name;
    return file_exists(beside) ? beside : x64_folder + helper_name;
}

void start_jvs_side(check_state& shared, const std::wstring& folder, const std::wstring& helper_path) {
    state = &shared;
    std::wstring name = slidebridge::dll_file_name(state->facts.variant, slidebridge::word_size::x64);
    {
        std::lock_guard guard(state->lock);
        state->facts.x64.dll_name = utf8(name);
        state->facts.x64.folder = utf8(folder);
        state->facts.x64.helper_name = utf8(helper_name);
        if (!file_exists(folder + name)) {
            state->facts.x64.status = side_status::missing;
            return;
        }
        if (!file_exists(helper_path)) {
            state->facts.x64.status = side_status::missing;
            state->facts.x64.helper_missing = true;
            return;
        }
    }

    std::wstring arguments = L"--variant " + std::to_wstring(state->facts.variant) + L" --dir " +
                             host::quoted_argument(without_trailing_slash(folder));

    // The helper goes when this process goes, however it ends.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    // Its records and its standard error come through one pipe; it waits
    // until it is in the job and its pipe has a reader.
    host::child_options options;
    options.creation_flags = CREATE_NO_WINDOW | CREATE_SUSPENDED;
    options.output_buffer = 1 << 16;
    if (DWORD error = host::start_child_process(helper_path, arguments, options, helper); error != 0)
        return jvs_start_failed(error);
    if (job != nullptr) AssignProcessToJobObject(job, helper.info.hProcess);
    // Without a reader the helper would block once its pipe is full.
    HANDLE reader = CreateThread(nullptr, 0, read_helper_output, helper.output, 0, nullptr);
    if (reader == nullptr) {
        DWORD thread_error = GetLastError();
        TerminateProcess(helper.info.hProcess, 1);
        CloseHandle(helper.output);
        helper.output = nullptr;
        return jvs_start_failed(thread_error);
    }
    helper_reader = reader;
    ResumeThread(helper.info.hThread);
}

void stop_jvs_side() {
    quitting.store(true);
    if (helper.input != nullptr) CloseHandle(helper.input);
    helper.input = nullptr;
    if (helper.info.hProcess != nullptr && WaitForSingleObject(helper.info.hProcess, 2000) != WAIT_OBJECT_0)
        TerminateProcess(helper.info.hProcess, 1);
    if (helper_reader != nullptr) {
        WaitForSingleObject(helper_reader, INFINITE);
        CloseHandle(helper_reader);
        helper_reader = nullptr;
    }
}

}  // namespace check
