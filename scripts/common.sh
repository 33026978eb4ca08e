# shellcheck shell=sh
# shellcheck disable=SC2034,SC2154 # $root is the sourcing script's, which uses these variables
# Sourced by the scripts, which set $root to the work tree first: the
# variant list, the deliverables, the build's time stamp, the Wine
# defaults, the status of a piped command and the busy machine's spinning
# loops, each defined here only.

# The variant list, "number length folder" a line, as cmake/variant_list.cmake
# reads it: the build's one strict reader, so that a line the build refuses
# stops every script too. Read once, when this file is sourced; a copy of
# the scripts without the list (libusb's source archive) has none.
variant_rows=
if [ -f "$root/src/backends/variants.txt" ]; then
    variant_rows=$(cmake -DSLIDEBRIDGE_VARIANT_FILE="$root/src/backends/variants.txt" \
        -P "$root/cmake/variant_list.cmake") || exit 1
fi

# The variant numbers, one a line.
variant_numbers() {
    printf '%s\n' "$variant_rows" | cut -d' ' -f1
}

# report_length N: the input report's length of variant N, in bytes.
report_length() {
    printf '%s\n' "$variant_rows" | awk -v n="$1" '$1 == n { print $2 }'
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

# The libusb source the release's libusb-1.0.dll is built from
# (scripts/build-libusb): Debian 12's source package at this version, its
# files pinned by their SHA-256 sums in scripts/libusb-source.sha256; and
# the compiler, the one the rest of the 32-bit build uses.
libusb_version=2:1.0.26-1
libusb_cc=i686-w64-mingw32-gcc-posix

# libusb's upstream version, 1.0.26 (no epoch, no Debian revision).
libusb_upstream_version() {
    echo "$libusb_version" | sed 's/^[0-9]*://; s/-[^-]*$//'
}

# The pinned source files, by name, one a line.
libusb_source_files() {
    awk '{ print $2 }' "$root/scripts/libusb-source.sha256"
}

# Reproducible builds: any time a tool writes into an output is the
# commit's, unless SOURCE_DATE_EPOCH is given. A tree exported by git
# archive carries its commit's time in cmake/archive-commit.txt.
use_commit_time() {
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        if own_checkout; then
            SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
        else
            SOURCE_DATE_EPOCH=$(archive_commit | cut -d' ' -f2)
        fi
        SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-0}
    fi
    export SOURCE_DATE_EPOCH
}

# Whether the work tree is a git checkout of its own, not a folder inside
# some other checkout (an exported tree unpacked in build/, say).
own_checkout() {
    [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$root" && pwd -P)" ]
}

# The commit and its time, "hash seconds", that git archive wrote into
# cmake/archive-commit.txt (export-subst); nothing in a checkout.
archive_commit() {
    sed -n 's/^\([0-9a-f]\{40\}\) \([0-9][0-9]*\)$/\1 \2/p' "$root/cmake/archive-commit.txt" 2>/dev/null
}

# wine_defaults [PREFIX]: the Wine prefix (WINEPREFIX if set, else PREFIX,
# else build/wine) and no Wine debug output unless WINEDEBUG asks for it.
wine_defaults() {
    export WINEPREFIX="${WINEPREFIX:-${1:-$root/build/wine}}"
    export WINEDEBUG="${WINEDEBUG:--all}"
}

# through FILTER COMMAND...: runs COMMAND, with -e, its output and errors
# through the shell command FILTER (tee, a prefix; it may use the caller's
# variables) and returns COMMAND's status, which a pipeline would give as
# FILTER's. Call it as a command of its own, not after && or ||, where the
# shell ignores -e inside.
through() {
    through_filter=$1
    shift
    {
        through_status=$({ {
            set +e
            (set -e; "$@") 2>&1
            echo $? >&3
        } | eval "$through_filter" >&4; } 3>&1)
    } 4>&1
    return "${through_status:-1}"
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
