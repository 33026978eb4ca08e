// Reading a pipe of text lines, as the DLLs' records and the helper's lines
// arrive, as UTF-8.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "paths.h"

namespace check {

// Reads lines from a pipe and hands each (without its "\n", in UTF-8) to
// `take`, until the pipe closes; a last line without a line end too.
template <typename Take>
void read_lines(HANDLE pipe, Take take) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        pending.append(buffer, got);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            take(dll_line_text(std::string_view(pending).substr(start, end - start)));
        pending.erase(0, start);
    }
    if (!pending.empty()) take(dll_line_text(pending));
}

}  // namespace check
