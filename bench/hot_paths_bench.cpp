// The per-cycle and per-call work of one backend: a slider cycle's decode,
// a JVS poll's decode, and the two LED fills. Built once per protocol
// variant (SLIDEBRIDGE_VARIANT), like the backend itself.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "backends/backend.h"

namespace slidebridge {
namespace {

// Byte n is 0x5A ^ (n * 37) cut to eight bits: 0x5A, 0x7F, 0x10 and so on. The pattern is fixed,
// so repeated runs decode the same input.
std::vector<std::uint8_t> busy_report() {
    std::vector<std::uint8_t> report(report_size);
    for (std::size_t n = 0; n < report.size(); ++n)
        report[n] = static_cast<std::uint8_t>(0x5A ^ (n * 37));
    return report;
}

// What one slider cycle does before the callback: a fresh array, decoded.
void slider_decode_cycle(benchmark::State& state) {
    const std::vector<std::uint8_t> report = busy_report();
    // Reads through a pointer to volatile have to happen on each pass. Without it the compiler
    // could decode the constant report once and time an empty loop.
    const volatile std::uint8_t* block = report.data();
    for (auto _ : state) {
        std::uint8_t cells[slider_cells] = {};
        decode_slider(block, report.size(), cells);
        // Nothing reads the cells afterwards, so this and the clobber below keep the decode from
        // being dropped as dead work.
        benchmark::DoNotOptimize(cells);
        benchmark::ClobberMemory();
    }
}

void jvs_decode(benchmark::State& state) {
    const std::vector<std::uint8_t> report = busy_report();
    const volatile std::uint8_t* block = report.data();
    for (auto _ : state) {
        jvs_inputs inputs = decode_jvs_inputs(block, report.size());
        benchmark::DoNotOptimize(inputs);
    }
}

void slider_led_fill(benchmark::State& state) {
    std::array<std::uint8_t, 93> host;
    for (std::size_t n = 0; n < host.size(); ++n)
        host[n] = static_cast<std::uint8_t>(n);
    std::array<std::uint8_t, led_packet_size> packet{};
    for (auto _ : state) {
        // Lets the array's address escape. Together with ClobberMemory the compiler must then
        // assume that the host bytes changed, and load them again on the next pass.
        benchmark::DoNotOptimize(host.data());
        fill_slider_leds(packet.data(), host.data());
        benchmark::DoNotOptimize(packet.data());
        benchmark::ClobberMemory();
    }
}

void board_led_fill(benchmark::State& state) {
    std::array<std::uint8_t, 183> host;
    for (std::size_t n = 0; n < host.size(); ++n)
        host[n] = static_cast<std::uint8_t>(n);
    std::array<std::uint8_t, led_packet_size> packet{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(host.data());
        // The returned value is kept alive as well as the packet, so neither part of the fill can
        // be optimized away.
        benchmark::DoNotOptimize(fill_board_leds(packet.data(), 0, host.data()));
        benchmark::DoNotOptimize(packet.data());
        benchmark::ClobberMemory();
    }
}

#define VARIANT_TEXT(n) "v" #n
// The extra step expands the argument before # turns it into text. With SLIDEBRIDGE_VARIANT
// defined as 2 the result is "v2"; calling VARIANT_TEXT directly would give
// "vSLIDEBRIDGE_VARIANT".
#define VARIANT_NAME(n) VARIANT_TEXT(n)
#define VARIANT VARIANT_NAME(SLIDEBRIDGE_VARIANT)

BENCHMARK(slider_decode_cycle)->Name(VARIANT "/slider_decode_cycle");
BENCHMARK(jvs_decode)->Name(VARIANT "/jvs_decode");
BENCHMARK(slider_led_fill)->Name(VARIANT "/slider_led_fill");
BENCHMARK(board_led_fill)->Name(VARIANT "/board_led_fill");

}  // namespace
}  // namespace slidebridge

BENCHMARK_MAIN();
