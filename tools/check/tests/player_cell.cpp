// player_cell N: prints what the host's cell shows, in hexadecimal as the
// tool's "touched" row writes it, for the simulated controller's scripted
// player touching a cell in variant N; exit status 2 for a number that is
// not a variant of tests/variant_reports.h. For check_plain.sh, which cannot read
// the variants' report layouts itself.
#include <cstdio>
#include <cstdlib>

#include "sim_control.h"
#include "variant_reports.h"

int main(int argc, char** argv) {
    int variant = argc == 2 ? std::atoi(argv[1]) : 0;
    if (variant_reports::find_layout(variant) == nullptr) return 2;
    std::printf("%02X\n", sim_player_cell(variant));
    return 0;
}
