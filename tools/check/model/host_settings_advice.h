// The advice on the host's IO DLL settings: what the values of the game's
// segatools.ini that name a DLL make the host load, held against the
// variant's two DLLs. The host's key names are its own: every value that
// names a DLL counts, whatever its section and key.
#pragma once

#include <string>
#include <string_view>

#include "advice_notes.h"
#include "snapshot.h"

namespace check {

// The players' guide's section on the host's own settings.
inline constexpr std::string_view host_settings_section = "The host's IO DLL settings";

// The values that name the variant's x86 and x64 DLLs, each a file that is
// there; null for a word size no value names so.
struct host_dll_settings {
    const ini_dll* x86 = nullptr;
    const ini_dll* x64 = nullptr;
};
host_dll_settings slidebridge_settings(const snapshot& facts);

// A value's section and key as the sentences quote them: "[io] path32".
std::string setting_place(const ini_value& setting);

// One value for the report: where it is, the file it names and what that is.
std::string ini_dll_text(const ini_dll& dll);

// For a game folder's check with the variant known: each value that makes
// the host load something else than the variant's DLLs, a word size no
// value names, or a segatools.ini that could not be read, as a problem; a
// DLL of the variant that the host loads from another folder than the one
// checked, as a hint.
void add_host_settings_notes(const snapshot& facts, advice& notes);

}  // namespace check
