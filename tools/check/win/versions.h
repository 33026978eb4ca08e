// The versions the tool names: the files' version resources, the DLLs and
// helper it found, and Windows (or Wine) it runs on.
#pragma once

#include <string>
#include <vector>

#include "snapshot.h"

namespace check {

// The tool's own version, as the build names it.
std::string tool_version();

// The version in a file's version resource: its product version text, else
// its file version numbers; a sentence when the file has no version resource.
std::string file_version(const std::wstring& path);

// The original file name in a file's version resource, empty without one.
std::string original_file_name(const std::wstring& path);

// The word size a Windows DLL's header gives: 32 or 64, 0 for a file that
// is no Windows program or DLL of either.
int pe_word_bits(const std::wstring& path);

// "Windows 10.0 build 19045", with Wine's version when it runs under Wine.
std::string windows_version();

bool under_wine();

// The DLLs of the variant, the helper at `helper_path` and libusb as they
// were found, with their versions: the x86 DLL first, then the x64 DLL.
std::vector<file_facts> list_files(const std::wstring& x86_folder, const std::wstring& x64_folder,
                                   const std::wstring& helper_path, int variant);

// For --version: the DLLs of both variants, the helper and libusb, a line
// each; `libusb_version` is what libusb_get_version gave, empty for nothing.
std::string file_versions_text(const std::wstring& x86_folder, const std::wstring& x64_folder,
                               const std::wstring& helper_path, const std::string& libusb_version);

}  // namespace check
