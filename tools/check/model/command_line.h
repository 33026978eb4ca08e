// The tool's own reading of its command line, in which a quote is never
// part of a word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace check {

// The words of a command line as GetCommandLineW gives it: split at spaces
// and tabs outside quotes; every `"` opens or closes a quoted part and is
// dropped, and a backslash is an ordinary character. So "C:\my game\" (a
// backslash before the closing quote, as cmd's tab completion writes a
// folder) ends at its quote, where the C runtime's rules would read on past
// it. No path holds a quote, and no option of the tool takes one.
std::vector<std::wstring> split_command_line(std::wstring_view line);

}  // namespace check
