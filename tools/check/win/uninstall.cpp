// --uninstall: the plan of install_plan.h carried out in the game's folder.
#include "uninstall.h"

#include <windows.h>

#include "install.h"
#include "install_plan.h"
#include "paths.h"
#include "platform/win32/system_error.h"

namespace check {
namespace {

// Does one step; returns 0, or the OS error.
DWORD carry_out(const std::wstring& folder, const uninstall_step& step) {
    std::wstring name = folder + from_utf8(step.name);
    BOOL ok = step.kind == uninstall_step::remove
                  ? DeleteFileW(name.c_str())
                  : MoveFileExW(name.c_str(), (folder + from_utf8(step.as)).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    return ok ? 0 : GetLastError();
}

std::string done_line(const uninstall_step& step) {
    return step.kind == uninstall_step::remove
               ? "removed " + step.name
               : "put back " + step.name + " as " + step.as + ": the one the first install replaced";
}

}  // namespace

uninstall_result uninstall_files(const std::wstring& game_folder) {
    uninstall_result result;
    install_result recovered = recover_install(game_folder);
    result.lines = std::move(recovered.lines);
    std::string folder = utf8(game_folder);
    std::vector<uninstall_step> steps = plan_uninstall(file_names(game_folder, L"*", L""));
    if (steps.empty()) {
        result.lines.push_back(folder + " holds no file that slidebridge put there: nothing was changed");
        result.done = recovered.failures.empty();
        return result;
    }
    for (const uninstall_step& step : steps) {
        if (DWORD error = carry_out(game_folder, step); error != 0) {
            result.lines.push_back(
                "could not " + std::string(step.kind == uninstall_step::remove ? "remove " : "put back ") + step.name +
                " (" + utf8_from_ansi(slidebridge::platform::system_error_text(error)) +
                "): close the game and every program that uses " + folder +
                ", then run slidebridge-check --uninstall " + utf8(without_trailing_slash(game_folder)) +
                " again to do the rest");
            return result;
        }
        result.lines.push_back(done_line(step));
    }
    result.lines.push_back(folder + " holds no file of slidebridge now: set the host's IO DLL settings in its "
                                    "segatools.ini back to the DLLs the game used before");
    result.done = recovered.failures.empty();
    return result;
}

}  // namespace check
