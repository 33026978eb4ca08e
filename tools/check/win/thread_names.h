// Names for the check's own threads, which debuggers show and which Wine
// passes on to Linux's process tables, where scripts/bench-live-view tells
// the check's threads from the library's. Not the main thread: a thread
// Wine starts takes its creator's Linux name, and the main thread starts
// the library's.
#pragma once

namespace check {

// Names the calling thread; nothing where the system cannot (before
// Windows 10 1607). The name is at most 15 letters, Linux's limit.
void name_this_thread(const wchar_t* name);

}  // namespace check
