# Sourced by the scripts (after they cd to the work tree): the variant list,
# the deliverables and the build's time stamp, each defined here only.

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
