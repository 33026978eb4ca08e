// The JVS side: slidebridge-check-jvs.exe, the 64-bit helper that loads the
// x64 DLL as the game's 64-bit process does and reports over a pipe.
#pragma once

#include <string>

#include "check_state.h"

namespace check {

inline constexpr const wchar_t* helper_name = L"slidebridge-check-jvs.exe";

// The helper's path: beside this program, else in the x64 DLL's folder.
std::wstring find_helper(const std::wstring& tool_folder, const std::wstring& x64_folder);

// Starts the helper at `helper_path` on the x64 DLL of the state's variant in
// `folder`; its lines and the DLL's records then come into the state's facts.
void start_jvs_side(check_state& state, const std::wstring& folder, const std::wstring& helper_path);

// Ends the helper and waits for its reader, whose pipe closes with it.
void stop_jvs_side();

}  // namespace check
