#!/bin/sh
# Paths and words as players have them. A release folder named with
# non-ASCII letters ("gäme 游戏") shows right in a pipe, in the report file
# and on the console (plain snapshot, the text left after q, an error
# message); control characters in SLIDEBRIDGE_LOG and in the records it
# causes are shown escaped; a folder argument that ends in a backslash
# before its closing quote, as cmd's tab completion writes it, ends at the
# quote; a game folder too long for Windows to start a program in gets a
# sentence that says what to do; a folder dropped on the exe is checked as
# --game checks it; the exe started alone (opened from inside the zip) says
# to extract the whole zip; --help fits 80 columns.
# Extra argument: a scratch folder (unused: the folders go where their
# length does not depend on where the tree was cloned, since a path longer
# than a row is one word that no wrap can keep whole).
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$(mktemp -d /tmp/slidebridge-words.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export SLIDEBRIDGE_SIM=player SLIDEBRIDGE_SIM_VARIANT=1

# Windows paths of these folders, built by hand: winepath cuts paths longer
# than 260 characters, and Z: is the Unix root.
z_path() { printf 'Z:%s' "$1" | tr / '\\'; }
release_files() {
    mkdir -p "$1"
    cp "$tool" "$dist_dir/slidebridge-check-jvs.exe" "$unmarked_libusb" "$sim_dir/slidebridge-v1-x86.dll" \
        "$dist_dir/slidebridge-v1-x64.dll" "$1/"
}
release="$scratch/gäme 游戏"
release_files "$release"
win_release=$(z_path "$release")

# In a pipe and in the report file: UTF-8.
cd "$release"
built_tool=$tool
tool="$release/slidebridge-check.exe"
check_case "non-ASCII folder in a pipe" 0 "libusb        $win_release\\libusb-1.0.dll  (beside the x86 DLL)" \
    "status        ok" --report report.txt
tr -d '\r' <report.txt | grep -Fqx "tool folder   $win_release\\" || fail "the report does not name the folder in UTF-8"

# SLIDEBRIDGE_LOG with an escape sequence and a tab: the warning record
# that repeats it and every line about it show them as \x1b and \t, on the
# screen and in the report; no control character reaches either.
escape=$(printf '\033')
bad_log=$(printf 'a/b/c\033[7m\tx')
SLIDEBRIDGE_LOG=$bad_log check_case "control characters in SLIDEBRIDGE_LOG" 1 \
    'log           0 records, 0 errors  (SLIDEBRIDGE_LOG=a/b/c\x1b[7m\tx)' \
    "[x86] warning: invalid logging spec 'a/b/c\\x1b[7m\\tx', ignoring it (too many '/'s)" --report controls.txt
printf '%s\n' "$snapshot" | grep -Fq 'SLIDEBRIDGE_LOG has a value the library cannot read (a/b/c\x1b[7m\tx)' ||
    fail "the problem sentence shows the value raw"
! printf '%s' "$snapshot" | tr -d '\n' | grep -q '[[:cntrl:]]' || fail "a control character reached the snapshot"
tr -d '\r\n' <controls.txt | grep -q '[[:cntrl:]]' && fail "a control character reached the report"
grep -Fq 'SLIDEBRIDGE_LOG =a/b/c\x1b[7m\tx' controls.txt || fail "the report does not show the value escaped"

# The console: Wine's console in tmux, the tool alone in it as when
# started by double-click, so that it asks for a key at its end.
use_tmux slidebridge-words-test
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT
screen() { tmux_ capture-pane -p -S -100 -t console; }
screen_matches() { screen | grep -q "$1"; }
# in_console COLUMNS ROWS FOLDER ARGUMENTS...: the tool in a fresh window;
# with no --once among the arguments the live view, which the caller ends.
in_console() {
    columns=$1 rows=$2 folder=$3
    shift 3
    rm -f "$scratch/exit"
    tmux_ new-session -d -s console -x "$columns" -y "$rows" \
        "cd '$folder' && env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all SLIDEBRIDGE_SIM=player \
'$root/scripts/wine-run' ./slidebridge-check.exe $*; echo \$? > '$scratch/exit'; sleep 600"
}
# The screen once the tool asks for a key, in $capture; then the key, and
# the exit status must be $1.
end_in_console() {
    wait_until 600 "the tool did not ask for a key at its end" screen_matches "^Press any key to close this window.$"
    capture=$(screen)
    tmux_ send-keys -t console Space
    wait_until 150 "the tool did not end after a key" test -f "$scratch/exit"
    [ "$(cat "$scratch/exit")" = "$1" ] || fail "exit status $(cat "$scratch/exit"), want $1"
    tmux_ kill-session -t console
}
# Rows of $capture wider than $1 columns (a character counts one column).
wide_rows() { printf '%s\n' "$capture" | LC_ALL=C.UTF-8 sed 's/[^ -~]/x/g' | awk -v most="$1" 'length($0) > most'; }
# A row of $capture that starts with the label, with the rows that continue
# it (indented 14 columns) joined on with one space: the plain row again,
# with each run of spaces as one.
joined_row() {
    printf '%s\n' "$capture" | awk -v label="$1" '
        found && /^              [^ ]/ { sub(/^ +/, ""); text = text " " $0; next }
        found { exit }
        index($0, label) == 1 && substr($0, 15, 1) != " " { found = 1; text = substr($0, 15) }
        END { print text }' | tr -s ' '
}

in_console 80 40 "$release" --once --seconds 0.5
end_in_console 0
echo "--once in an 80-column console:"
printf '%s\n' "$capture"
[ "$(joined_row libusb)" = "$win_release\\libusb-1.0.dll (beside the x86 DLL)" ] ||
    fail "the libusb row is not whole and right on the console: '$(joined_row libusb)'"
[ "$(joined_row ini)" = "none at $win_release\\segatools.ini: the default keys are used" ] ||
    fail "the ini row is not wrapped at words on the console: '$(joined_row ini)'"
[ -z "$(wide_rows 79)" ] || fail "rows wider than 79 columns: $(wide_rows 79)"

# The text left after q: the last snapshot, wrapped at words.
in_console 80 40 "$release"
wait_until 600 "the live view did not come up" screen_matches "^status   ok"
tmux_ send-keys -t console q
end_in_console 0
echo "the text left after q in an 80-column console:"
printf '%s\n' "$capture" | sed -n '/^== slidebridge-check/,$p'
[ "$(joined_row ini)" = "none at $win_release\\segatools.ini: the default keys are used" ] ||
    fail "the ini row after q is not whole and wrapped at words: '$(joined_row ini)'"
joined_row next | grep -Fq "from $win_release\\ into the game's folder" || fail "the next row after q: '$(joined_row next)'"
[ -z "$(wide_rows 79)" ] || fail "rows wider than 79 columns after q: $(wide_rows 79)"

# An error message.
in_console 80 20 "$release" --game "'$win_release\\missing'"
end_in_console 2
printf '%s\n' "$capture"
printf '%s\n' "$capture" | tr '\n' ' ' | grep -Fq "the game's folder $win_release\\missing\\ does not exist" ||
    fail "the error message does not show the folder right"
cd "$scratch"
tool=$built_tool

# A folder argument with a backslash before its closing quote, as cmd's tab
# completion writes it: the folder ends at the quote, the options after it
# stay options.
game="$scratch/my game"
mkdir -p "$game"
# The game's folder holds the host's ini, which names the DLLs (in settings
# with made-up names).
printf '[io3]\r\n[dlls]\r\na=slidebridge-v1-x86.dll\r\nb=slidebridge-v1-x64.dll\r\n' >"$game/segatools.ini"
cp "$unmarked_libusb" "$sim_dir/slidebridge-v1-x86.dll" "$dist_dir/slidebridge-v1-x64.dll" "$game/"
win_game=$(z_path "$game")
# (cmd reads a batch file in the OEM code page: an ASCII release folder.)
release_files "$scratch/release"
printf '@"%s\\slidebridge-check.exe" --game "%s\\" --once --seconds 1\r\n' "$(z_path "$scratch/release")" "$win_game" \
    >quoted.bat
status=0
snapshot=$(wine_run cmd /c "$(z_path "$scratch/quoted.bat")" | tr -d '\r') || status=$?
printf '%s\n' "$snapshot"
[ "$status" -eq 0 ] || fail "exit status $status for a quoted folder that ends in a backslash"
[ "$(row "game folder")" = "$win_game\\" ] || fail "game folder row '$(row "game folder")' for \"$win_game\\\""
[ "$(row status)" = ok ] || fail "status '$(row status)' for \"$win_game\\\""

# A folder dropped on the exe: its one argument, checked as --game checks it.
tool="$scratch/release/slidebridge-check.exe"
check_case "a dropped folder" 0 \
    "next          $win_game\\ is ready: segatools.ini names slidebridge-v1-x86.dll in [dlls] a and slidebridge-v1-x64.dll in [dlls] b, and both are in place with libusb-1.0.dll. Start the game." \
    "game folder   $win_game\\" "$win_game"
check_case "a dropped file" 2 "slidebridge-check: $win_game\\libusb-1.0.dll is not a folder" \
    "--game" "$win_game\\libusb-1.0.dll"
# In a console, as Explorer starts it: the live view of that folder.
ready=$(printf '%s' "next $win_game\\ is ready:" | tr -d ' ')
game_ready() { screen | tr -d '\n ' | grep -Fq "$ready"; }
in_console 80 30 "$release" "'$win_game'"
wait_until 600 "a dropped folder is not checked in the live view" game_ready
echo "a folder dropped on the exe, the live view:"
screen
tmux_ send-keys -t console q
end_in_console 0

# A game folder longer than Windows lets a program start in: a sentence
# that says what to do, instead of a helper that cannot start.
long="$scratch/long"
for part in 1 2 3 4 5 6; do long="$long/folder-$part-of-a-game-installed-deep-in-a-tree-of-folders"; done
mkdir -p "$long"
cp "$unmarked_libusb" "$sim_dir/slidebridge-v1-x86.dll" "$dist_dir/slidebridge-v1-x64.dll" "$long/"
win_long=$(z_path "$long")
[ "${#win_long}" -gt 300 ] || fail "the long folder is only ${#win_long} characters"
status=0
timeout 120 "$root/scripts/wine-run" "$tool" --once --seconds 1 --game "$win_long" >long.txt || status=$?
snapshot=$(tr -d '\r' <long.txt)
printf '%s\n' "$snapshot"
[ "$status" -eq 1 ] || fail "exit status $status for a game folder of ${#win_long} characters (124 is a hang)"
printf '%s\n' "$snapshot" | grep -Fq "$((${#win_long} + 1)) characters long" || fail "the length is not named"
printf '%s\n' "$snapshot" | grep -q "Move the game to a folder with a shorter path" || fail "no sentence says what to do"

# Started alone, as Explorer runs an exe from inside a zip.
mkdir -p "$scratch/alone"
cp "$tool" "$scratch/alone/"
tool="$scratch/alone/slidebridge-check.exe"
check_case "the exe alone in its folder" 1 \
    "Extract the whole zip into a folder first" "$(z_path "$scratch/alone")" --seconds 0.5
! printf '%s\n' "$snapshot" | grep -q "libusb-1.0.dll is missing" || fail "the alone case starts with libusb"
# On the console the same message wraps at words: each of its words shows
# whole in the rows, none cut at the window's edge.
alone_words=$(printf '%s\n' "$snapshot" | tr -s ' ' '\n' | grep -v '^$')
in_console 80 24 "$scratch/alone" --seconds 0.5
end_in_console 1
alone_rows=" $(printf '%s\n' "$capture" | tr '\n' ' ') "
for word in $alone_words; do
    case $alone_rows in *" $word "*) ;; *) fail "the exe-alone message cuts '$word' on an 80-column console" ;; esac
done

# --help in 80 columns.
help=$(wine_run "$tool" --help | tr -d '\r')
wide=$(printf '%s\n' "$help" | awk 'length($0) > 79')
[ -z "$wide" ] || fail "--help rows wider than 79 columns: $wide"
printf '%s\n' "$help" | grep -q "^usage: slidebridge-check" || fail "no usage text"

[ "$failures" -eq 0 ] || fail "$failures case(s) failed"
echo "PASS"
