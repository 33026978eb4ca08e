# Sourced by the scripts (after they cd to the work tree): the variant list,
# the deliverables, the build's time stamp and the busy machine's spinning
# loops, each defined here only.

# The variant numbers of src/backends/variants.txt, one a line.
variant_numbers() {
    sed -n 's/^\([0-9][0-9]*\) .*/\1/p' src/backends/variants.txt
}

# report_length N: the input report's length of variant N, in bytes.
report_length() {
    sed -n "s/^$1  *\([0-9][0-9]*\) .*/\1/p" src/backends/variants.txt
}

# The variant numbers as "1|2", for messages.
variant_choices() {
    variant_numbers | paste -sd '|' -
}

is_variant() {
    variant_numbers | grep -qx -- "$1"
}

# dll_name N ARCH: the DLL of variant N for ARCH (x86 or x64), without .dll;
# also its build target.
dll_name() {
    echo "slidebridge-v$1-$2"
}

# The build targets of one word size's deliverables (ARCH x86 or x64).
deliverable_targets() {
    for variant in $(variant_numbers); do dll_name "$variant" "$1"; done
    if [ "$1" = x86 ]; then echo dist_libusb slidebridge-check; else echo slidebridge-check-jvs; fi
}

# The files of dist/ that ship, in the zip's folder.
deliverables() {
    for arch in x86 x64; do
        for variant in $(variant_numbers); do echo "$(dll_name "$variant" "$arch").dll"; done
    done
    echo libusb-1.0.dll slidebridge-check.exe slidebridge-check-jvs.exe | tr ' ' '\n'
}

# Reproducible builds: any time a tool writes into an output is the
# commit's, unless SOURCE_DATE_EPOCH is given.
use_commit_time() {
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
    fi
    export SOURCE_DATE_EPOCH
}

# start_spinners CORES: three loops that keep the cores CORES (a taskset
# list) busy, for runs on a busy machine; their pids go to $spinners. Each
# loop also ends by itself once the script that started it is gone, should
# that be killed outright. stop_spinners ends them and waits for them.
spinners=
start_spinners() {
    for _ in 1 2 3; do
        # shellcheck disable=SC2016 # $1 is the inner shell's
        taskset -c "$1" sh -c 'while kill -0 "$1" 2>/dev/null; do :; done' spin "$$" </dev/null >/dev/null 2>&1 &
        spinners="$spinners $!"
    done
}
stop_spinners() {
    for pid in $spinners; do kill "$pid" 2>/dev/null || true; done
    for pid in $spinners; do wait "$pid" 2>/dev/null || true; done
    spinners=
}
