// The game's two processes together in one Wine prefix: a 32-bit host with
// the x86 DLL streaming reports from the simulated controller, and this
// 64-bit host with the x64 DLL of the same variant. The air beams and the
// operator inputs of each streamed report must reach chuni_io_jvs_poll here,
// and its touches the slider callback there, whichever process starts first.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>

#include "host/child_process.h"
#include "jvs_test_support.h"
#include "pair_script.h"

using namespace jvs_test;
using test_support::block_file_in;
using test_support::file_exists;

namespace {

// The 32-bit device program, talked to through its stdin and stdout.
struct device_program {
    host::child_process child;  // its stdin takes commands, its stdout gives answers
    std::string unread;
    std::string transcript;  // every line it wrote, for failure messages

    ~device_program() {
        if (child.info.hProcess != nullptr && WaitForSingleObject(child.info.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(child.info.hProcess, 99);
        host::close_child_handles(child);
    }

    // Starts it with this process's environment, so it shares TMP and TEMP,
    // and with this process's standard error.
    bool start(const std::wstring& program, int variant) {
        std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
        host::child_options options;
        options.error_output = GetStdHandle(STD_ERROR_HANDLE);
        options.folder = folder.c_str();
        return host::start_child_process(program, std::to_wstring(variant), options, child) == 0;
    }

    void send(const std::string& line) {
        std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(child.input, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }

    // The next line that starts with `prefix`; other lines go to the
    // transcript only. Nothing when the program ends or the time is up.
    std::optional<std::string> line_starting(const std::string& prefix, DWORD timeout_ms) {
        ULONGLONG deadline = GetTickCount64() + timeout_ms;
        for (;;) {
            std::size_t end = unread.find('\n');
            if (end != std::string::npos) {
                std::string line = unread.substr(0, end);
                unread.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                transcript += line + "\n";
                if (line.rfind(prefix, 0) == 0) return line;
                continue;
            }
            DWORD available = 0;
            if (!PeekNamedPipe(child.output, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
            if (available > 0) {
                char buffer[1024];
                DWORD got = 0;
                if (!ReadFile(child.output, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr))
                    return std::nullopt;
                unread.append(buffer, got);
                continue;
            }
            if (GetTickCount64() > deadline) return std::nullopt;
            Sleep(1);
        }
    }

    long wait_for_exit(DWORD timeout_ms) {
        if (WaitForSingleObject(child.info.hProcess, timeout_ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(child.info.hProcess, &code);
        return static_cast<long>(code);
    }
};

struct jvs_inputs {
    std::uint8_t buttons;
    std::uint8_t beams;
};

// Polls until the poll gives the step's bytes or the time is up; returns
// the last bytes seen.
jvs_inputs poll_until(host::chuni_io& io, const pair_script::step& step, DWORD timeout_ms) {
    ULONGLONG deadline = GetTickCount64() + timeout_ms;
    jvs_inputs seen{0xEE, 0xEE};
    for (;;) {
        io.jvs_poll(&seen.buttons, &seen.beams);
        if ((seen.buttons == step.buttons && seen.beams == step.beams) || GetTickCount64() > deadline) return seen;
        Sleep(1);
    }
}

}  // namespace

// Streamed reports reach both processes, whichever side starts first.
class JvsPair : public jvs_scenario {
protected:
    void pair_with_device_side(bool device_first);
};

TEST_P(JvsPair, StreamedReportsReachBothProcessesDeviceSideFirst) {
    RUN_IN_OWN_PROCESS();
    pair_with_device_side(true);
}

TEST_P(JvsPair, StreamedReportsReachBothProcessesJvsSideFirst) {
    RUN_IN_OWN_PROCESS();
    pair_with_device_side(false);
}

void JvsPair::pair_with_device_side(bool device_first) {
    const std::wstring program = windows_path(SLIDEBRIDGE_TEST_WIN32_SIM_DIR) + L"\\jvs_pair_device.exe";
    ASSERT_TRUE(file_exists(program)) << "the 32-bit tree is not built: no jvs_pair_device.exe in its sim folder";
    const std::string temp_text(temp.begin(), temp.end());

    if (!device_first) {
        // This process creates the block; the device side opens it.
        ASSERT_EQ(io.jvs_init(), 0);
        EXPECT_EQ(file_size(block_file_in(temp)), static_cast<long long>(report_size));
    }
    device_program device;
    ASSERT_TRUE(device.start(program, variant)) << "os error " << GetLastError();
    std::optional<std::string> ready = device.line_starting("ready ", 30000);
    ASSERT_TRUE(ready.has_value()) << device.transcript;
    EXPECT_EQ(*ready, "ready 0 " + temp_text) << "slider_init failed, or another temporary folder";
    if (device_first) {
        // The device side created the block; this process opens it.
        EXPECT_TRUE(file_exists(block_file_in(temp)));
        ASSERT_EQ(io.jvs_init(), 0);
    }

    const std::vector<pair_script::step> steps = pair_script::steps(variant);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(steps[k].name);
        device.send("report " + std::to_string(k));
        std::optional<std::string> cells = device.line_starting("cells ", 10000);
        ASSERT_TRUE(cells.has_value()) << device.transcript;
        EXPECT_EQ(*cells, "cells " + std::to_string(k) + " ok") << "in the 32-bit slider callback";
        jvs_inputs seen = poll_until(io, steps[k], 10000);
        EXPECT_EQ(seen.buttons, steps[k].buttons) << "in the 64-bit poll";
        EXPECT_EQ(seen.beams, steps[k].beams) << "in the 64-bit poll";
    }
    // No error record from the device side so far.
    EXPECT_EQ(device.transcript.find("ERROR"), std::string::npos) << device.transcript;

    // Every input held, then the cable pulled: both processes see them all
    // released.
    const std::size_t every_input = steps.size() - 2;
    device.send("report " + std::to_string(every_input));
    std::optional<std::string> held = device.line_starting("cells ", 10000);
    ASSERT_TRUE(held.has_value()) << device.transcript;
    EXPECT_EQ(*held, "cells " + std::to_string(every_input) + " ok") << "in the 32-bit slider callback";
    jvs_inputs seen = poll_until(io, steps[every_input], 10000);
    ASSERT_EQ(seen.buttons, 0x03);
    ASSERT_EQ(seen.beams, 0x3F);
    const std::size_t transcript_before_unplug = device.transcript.size();
    device.send("unplug");
    std::optional<std::string> unplugged = device.line_starting("unplugged ", 10000);
    ASSERT_TRUE(unplugged.has_value()) << device.transcript;
    EXPECT_EQ(*unplugged, "unplugged ok") << "in the 32-bit slider callback";
    seen = poll_until(io, pair_script::step{"released"}, 10000);
    EXPECT_EQ(seen.buttons, 0) << "in the 64-bit poll";
    EXPECT_EQ(seen.beams, 0) << "in the 64-bit poll";

    device.send("quit");
    std::optional<std::string> done = device.line_starting("done ", 10000);
    EXPECT_TRUE(done.has_value());
    EXPECT_EQ(device.wait_for_exit(10000), 0) << device.transcript;
    std::printf("%s", device.transcript.c_str());
    // After the unplug, only the failed reads' records.
    std::istringstream after(device.transcript.substr(transcript_before_unplug));
    for (std::string line; std::getline(after, line);) {
        if (line.rfind("ERROR", 0) == 0) {
            EXPECT_EQ(line, "ERROR slidebridge -> Failed to read data from controller: NoDevice");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, JvsPair, every_variant(), variant_name);
