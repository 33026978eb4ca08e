# Shared by the slidebridge-check test scripts (sourced, POSIX sh).
# Arguments of every script: source root, the tool's exe, the sim folder,
# the dist folder (x64 DLLs and slidebridge-check-jvs.exe), then its own.
root=$1
tool=$2
sim_dir=$3
dist_dir=$4
shift 4

# The variant list, read as the other scripts read it (from the work tree).
. "$root/scripts/common.sh"
variants() { (cd "$root" && variant_numbers); }
variant_report_length() { (cd "$root" && report_length "$1"); }

# Joins lines as the tool's sentences do: "a, b and c" (the last word is $1).
join_words() { sed '$!s/$/,/' | paste -sd ' ' - | sed "s/,\( [^,]*\)\$/ $1\1/"; }
# "1 or 2": the variant numbers as the tool's messages name them.
variant_alternatives() { variants | join_words or; }
# "11 bytes (variant 1) and 36 bytes (variant 2)".
known_report_lengths() {
    for variant in $(variants); do
        echo "$(variant_report_length "$variant") bytes (variant $variant)"
    done | join_words and
}

# The prefix ctest's environment names, else the project's, as wine-run does.
wine_defaults
unset SLIDEBRIDGE_LOG

# A build's version text as the tool and the version resources give it
# ("0.2.0-dev+g1a2b3c4", ".dirty" after it for an edited tree), as an ERE. Each
# tree writes its own at build time, so files of trees built at different
# moments may differ in the commit or ".dirty": tests check the form.
version_form='[0-9]+\.[0-9]+\.[0-9]+(-dev)?\+(g[0-9a-f]{7}(\.dirty)?|unknown)'

wine_run() { "$root/scripts/wine-run" "$@"; }

# The simulated controller without its control API, which the tool takes
# for a real controller's libusb-1.0.dll: for the checks of a game's folder
# (the simulator itself never gets into one).
unmarked_libusb="$sim_dir/unmarked/libusb-1.0.dll"

# A Unix path as the Windows programs see it.
windows_path() { wine_run winepath -w "$1" 2>/dev/null | tr -d '\r'; }

fail() {
    printf "FAIL: %s\n" "$*" >&2
    exit 1
}

# use_tmux NAME: tmux_ runs tmux on a server of this test's own (socket
# NAME-<pid>, no configuration), which is killed when the test exits.
use_tmux() {
    command -v tmux >/dev/null || fail "tmux is not installed (scripts/setup installs it)"
    tmux_socket="$1-$$"
    trap 'tmux_ kill-server 2>/dev/null || true' EXIT
}
tmux_() { tmux -L "$tmux_socket" -f /dev/null "$@"; }

# wait_until TRIES WHAT COMMAND...: runs COMMAND every 0.1 s until it
# succeeds; after TRIES tries the test fails with WHAT, after show_state
# (which a test that drives a screen defines to show it).
show_state() { case $(type screen 2>/dev/null) in *function*) screen ;; esac; }
wait_until() {
    limit=$1 what=$2
    shift 2
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -lt "$limit" ] || { show_state; fail "$what"; }
        sleep 0.1
    done
}

# The value of a row of a plain snapshot ("name" padded to 14 columns).
row() { printf '%s\n' "$snapshot" | sed -n "s/^$1  *//p" | head -n 1; }

# Checks that a list of cells walks forward one cell at a time, mod 32.
check_walk() {
    previous=""
    for cell in $1; do
        if [ -n "$previous" ] && [ "$cell" -ne $(((previous + 1) % 32)) ]; then
            fail "touch order '$1' is not the scripted walk (cell $cell after $previous)"
        fi
        previous=$cell
    done
    [ -n "$previous" ] || fail "no touch order"
    echo "$previous"
}

# The coins a coins row says were added during the snapshot, and the
# coin-key presses --demo-coins sent.
coins_added() { printf '%s' "$1" | sed -n 's/^[0-9]* (\([0-9]*\) added during .*/\1/p'; }
coins_sent() { printf '%s' "$1" | sed -n 's/.*--demo-coins pressed the coin key \([0-9]*\) times\{0,1\})$/\1/p'; }

# check_case NAME STATUS EXPECTED-TEXT OTHER-TEXT OPTIONS...: one plain run
# of the tool must exit with STATUS and show both texts. Counts failures in
# $failures; the snapshot stays in $snapshot.
failures=0
check_case() {
    name=$1 expected_status=$2 expected=$3 other=$4
    shift 4
    status=0
    snapshot=$(wine_run "$tool" --once --seconds 1 "$@") || status=$?
    if [ "$status" -ne "$expected_status" ] || ! printf '%s\n' "$snapshot" | grep -Fq -- "$expected" ||
        ! printf '%s\n' "$snapshot" | grep -Fq -- "$other"; then
        printf '%s\n' "$snapshot"
        printf "FAIL %s: exit status %s (want %s), want '%s' and '%s'\n" "$name" "$status" "$expected_status" \
            "$expected" "$other" >&2
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}
