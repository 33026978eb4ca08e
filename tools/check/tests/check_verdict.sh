#!/bin/sh
# The verdict is the game's: "ok" and "ready" only for a folder the game
# would work from, and a player's file is never lost. A failed install step
# (a DLL another program holds), a DLL of another variant under this
# variant's name, a folder without the host's segatools.ini, a shared memory
# that cannot be set up: each ends in FAILED, exit 1, a sentence that names
# what is wrong and one thing to do, and a next step that names the command
# to run again. A ready folder quotes where its segatools.ini names the
# variant's two DLLs. --report writes only a new file or an earlier
# report. Advice names no option the command refuses.
# Extra arguments: a scratch folder, the file_holder program.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-verdict
holder=$2
rm -rf "$scratch"
mkdir -p "$scratch"
# The tool as the player unpacks it, beside its 64-bit helper: a game
# folder's check finds the helper there.
mkdir -p "$scratch/tool"
cp "$tool" "$dist_dir/slidebridge-check-jvs.exe" "$scratch/tool/"
tool="$scratch/tool/$(basename "$tool")"
# The x86 DLLs beside the simulator without its control API, which the tool
# takes for a real libusb: --install copies what it finds there.
mkdir -p "$scratch/source"
cp "$sim_dir"/slidebridge-v*-x86.dll "$unmarked_libusb" "$scratch/source/"
sim=$(windows_path "$scratch/source")
dist=$(windows_path "$dist_dir")
sources="--x86-dir $sim --x64-dir $dist"
export SLIDEBRIDGE_SIM_VARIANT=1

# The shared memory's folder in this prefix, and its backing file.
temp=$(wine_run cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
[ -n "$temp" ] || fail "no %TEMP% in the Wine prefix"
block_name=fcfe5b1100568d65af167d81acbed71d
block_folder="$(wine_run winepath -u "$temp" 2>/dev/null)/slidebridge"
block_file="$block_folder/$block_name"

# Programs holding a file, let go of at the end whatever happens.
holders=""
held_count=0
cleanup() {
    for stop in $holders; do : >"$stop"; done
    wait
    [ -d "$block_file" ] && rmdir "$block_file"
    true
}
trap cleanup EXIT
# hold FILE: another program holds FILE open (it may be read, not replaced).
hold() {
    held_count=$((held_count + 1))
    ready="$scratch/held-$held_count"
    holders="$holders $ready.stop"
    "$root/scripts/wine-run" "$holder" "$(windows_path "$1")" "$(windows_path "$scratch")\\$(basename "$ready")" \
        "$(windows_path "$scratch")\\$(basename "$ready").stop" &
    wait_until 300 "file_holder did not take $1" test -f "$ready"
}
let_go() {
    for stop in $holders; do : >"$stop"; done
    wait
    holders=""
}

# run_tool OPTIONS...: one plain snapshot in $snapshot, its exit status in
# $status. expect_*: checks on it; case_done NAME tells the case's result.
case_failures=0
run_tool() {
    status=0
    snapshot=$(wine_run "$tool" --once --seconds 1 "$@") || status=$?
}
miss() {
    printf '  missed: %s\n' "$*" >&2
    case_failures=$((case_failures + 1))
}
expect_status() { [ "$status" -eq "$1" ] || miss "exit status $status, want $1"; }
# expect_row NAME TEXT: a row NAME holds TEXT; expect_first: the first one.
rows() { printf '%s\n' "$snapshot" | sed -n "s/^$1  *//p"; }
expect_row() { rows "$1" | grep -Fq -- "$2" || miss "no $1 row holds '$2'"; }
expect_first() { row "$1" | grep -Fq -- "$2" || miss "the first $1 row '$(row "$1")' lacks '$2'"; }
expect_text() { printf '%s\n' "$snapshot" | grep -Fq -- "$1" || miss "no '$1'"; }
expect_no() { ! printf '%s\n' "$snapshot" | grep -Fq -- "$1" || miss "'$1' is said"; }
case_done() {
    if [ "$case_failures" -eq 0 ]; then
        echo "ok   $1"
    else
        printf '%s\n' "$snapshot"
        echo "FAIL $1" >&2
        failures=$((failures + 1))
    fi
    case_failures=0
}

# A game folder as the host leaves it, with the variant's three files, its
# segatools.ini naming the two DLLs (in settings with made-up names).
game_folder() {
    mkdir -p "$1"
    printf '[io3]\r\ncoin=0x33\r\n[game io]\r\none=slidebridge-v1-x86.dll\r\ntwo=slidebridge-v1-x64.dll\r\n' \
        >"$1/segatools.ini"
    cp "$sim_dir/slidebridge-v1-x86.dll" "$unmarked_libusb" "$dist_dir/slidebridge-v1-x64.dll" "$1/"
}

# ---- A failed install step --------------------------------------------------
# The game's two DLLs are older ones, and the x64 one is held open by
# another program: it cannot be replaced, so the x86 DLL, swapped in before
# it, goes back too. Nothing of the player's is lost and no half copy stays.
game_folder "$scratch/held"
game=$(windows_path "$scratch/held")
printf 'older' >>"$scratch/held/slidebridge-v1-x64.dll"
printf 'older' >>"$scratch/held/slidebridge-v1-x86.dll"
cp "$scratch/held/slidebridge-v1-x64.dll" "$scratch/older-x64.dll"
cp "$scratch/held/slidebridge-v1-x86.dll" "$scratch/older-x86.dll"
hold "$scratch/held/slidebridge-v1-x64.dll"
run_tool --install "$game" $sources
let_go
expect_status 1
expect_row status FAILED
expect_row problem "slidebridge-v1-x64.dll in $game\\ could not be replaced: another program has it open"
expect_row problem "Close the program that holds it"
expect_row next "slidebridge-check --install $game again"
expect_no "is ready"
cmp -s "$scratch/older-x64.dll" "$scratch/held/slidebridge-v1-x64.dll" || miss "the player's x64 DLL changed"
cmp -s "$scratch/older-x86.dll" "$scratch/held/slidebridge-v1-x86.dll" || miss "the x86 DLL was left replaced"
expect_row install "nothing in $game\\ was changed: an install puts all of its files in place or none"
[ -z "$(ls "$scratch/held" | grep -e '\.copying$' -e '\.old' -e '\.journal$')" ] || miss "files left behind: $(ls "$scratch/held")"
case_done "install over a DLL another program holds"

# ---- An install cut short, whose DLL another program holds now -------------
# Its journal was written whole, so the next check would finish it; with
# the x86 DLL held it cannot, and undoes it instead: the older DLL stays,
# and neither the copy nor the journal is left.
game_folder "$scratch/cut-held"
game=$(windows_path "$scratch/cut-held")
cp "$scratch/cut-held/slidebridge-v1-x86.dll" "$scratch/cut-held/slidebridge-v1-x86.dll.copying"
printf 'older' >>"$scratch/cut-held/slidebridge-v1-x86.dll"
cp "$scratch/cut-held/slidebridge-v1-x86.dll" "$scratch/older-cut-x86.dll"
printf 'slidebridge-check install journal 1\nslidebridge-v1-x86.dll\tslidebridge-v1-x86.dll.old\nend\n' \
    >"$scratch/cut-held/slidebridge-install.journal"
hold "$scratch/cut-held/slidebridge-v1-x86.dll"
run_tool --game "$game"
let_go
expect_row install "an earlier install into $game\\ was cut short and could not be finished (slidebridge-v1-x86.dll: "
expect_row install "): it was undone, so the folder is as it was before it"
cmp -s "$scratch/older-cut-x86.dll" "$scratch/cut-held/slidebridge-v1-x86.dll" || miss "the older x86 DLL changed"
[ -z "$(ls "$scratch/cut-held" | grep -e '\.copying$' -e '\.old' -e '\.journal$')" ] ||
    miss "files left behind: $(ls "$scratch/cut-held")"
case_done "an install cut short, undone since its DLL is held"

# ---- A DLL of the other variant under this variant's name -------------------
for side in x86 x64; do
    game_folder "$scratch/mixed-$side"
    game=$(windows_path "$scratch/mixed-$side")
    if [ "$side" = x86 ]; then from=$sim_dir; else from=$dist_dir; fi
    cp "$from/slidebridge-v2-$side.dll" "$scratch/mixed-$side/slidebridge-v1-$side.dll"
    SLIDEBRIDGE_SIM=player run_tool --game "$game"
    expect_status 1
    expect_row status FAILED
    expect_row problem "slidebridge-v1-$side.dll in $game\\ is the $side DLL of variant 2"
    expect_row problem "Replace it with slidebridge-v1-$side.dll"
    expect_row next "slidebridge-check --game $game again"
    case_done "variant 2's $side DLL under variant 1's name"
done

# ---- A folder that is not the game's ----------------------------------------
mkdir -p "$scratch/empty"
game=$(windows_path "$scratch/empty")
run_tool --install "$game" $sources
expect_status 1
expect_row problem "$game\\ has no segatools.ini: is this the folder the game starts in?"
expect_no "is ready"
case_done "install into an empty folder"

# The release folder, as the player unpacks it: both variants' DLLs.
mkdir -p "$scratch/release"
cp "$unmarked_libusb" "$scratch/release/"
for variant in $(variants); do
    cp "$sim_dir/slidebridge-v$variant-x86.dll" "$dist_dir/slidebridge-v$variant-x64.dll" "$scratch/release/"
done
game=$(windows_path "$scratch/release")
run_tool --game "$game"
expect_status 1
expect_row problem "$game\\ has no segatools.ini: is this the folder the game starts in?"
expect_no "is ready"
case_done "the release folder as the game's"

# Other slidebridge DLLs beside the right two: named, with the host's part.
game_folder "$scratch/two-pairs"
cp "$sim_dir/slidebridge-v2-x86.dll" "$dist_dir/slidebridge-v2-x64.dll" "$scratch/two-pairs/"
game=$(windows_path "$scratch/two-pairs")
run_tool --game "$game"
expect_status 0
expect_row hint "slidebridge-v2-x64.dll and slidebridge-v2-x86.dll"
expect_row hint "the host loads the two its settings name"
case_done "a game folder with another pair"

# ---- The host's settings -----------------------------------------------------
game_folder "$scratch/game"
game=$(windows_path "$scratch/game")
run_tool --game "$game"
expect_status 0
expect_row status ok
expect_row next "$game\\ is ready"
expect_row next "segatools.ini names slidebridge-v1-x86.dll in [game io] one and slidebridge-v1-x64.dll in [game io] two"
case_done "a ready folder quotes where its segatools.ini names the DLLs"

# ---- A shared-memory fault --------------------------------------------------
# The library's own record keeps its text; the first problem names the
# shared memory and its folder, with advice for what is in the way.
record="Could not acquire shared memory: \"Failed to create/open shared memory $block_name: "
folder_text="$temp\\slidebridge\\"
mkdir -p "$block_folder"
rm -f "$block_file"
mkdir "$block_file"
run_tool $sources
rmdir "$block_file"
expect_status 1
expect_text "[x86] ERROR slidebridge -> ${record}Opening the shared memory failed, os error 2\""
expect_first problem "shared memory"
expect_first problem "$folder_text"
expect_row problem "is a folder"
expect_no "could not open the controller"
case_done "a folder of the shared memory's name"

: >"$block_file"
hold "$block_file"
run_tool $sources
let_go
expect_status 1
expect_text "[x86] ERROR slidebridge -> ${record}Opening the shared memory failed, os error 2\""
expect_first problem "shared memory"
expect_first problem "$folder_text"
expect_row problem "another program has it open"
expect_no "could not open the controller"
case_done "a shared memory's file another program holds"

: >"$scratch/temp-file"
temp_file=$(windows_path "$scratch/temp-file")
status=0
snapshot=$(wine_run cmd /c "set TEMP=$temp_file&& set TMP=$temp_file&& $(windows_path "$tool") --once --seconds 1 $sources") ||
    status=$?
expect_status 1
expect_text "[x86] ERROR slidebridge -> ${record}"
expect_first problem "shared memory"
expect_first problem "$temp_file\\slidebridge\\"
expect_row problem "$temp_file is a file"
expect_no "could not open the controller"
case_done "a %TEMP% that is a file"

# ---- --report writes only its own files ---------------------------------------
game_folder "$scratch/report"
game=$(windows_path "$scratch/report")
cd "$scratch/report"
for file in segatools.ini slidebridge-v1-x86.dll; do
    cp "$file" "$scratch/before"
    run_tool --game . --report "$file"
    expect_status 1
    expect_text "slidebridge-check: $game\\$file is not a report of slidebridge-check"
    expect_no "report written"
    cmp -s "$scratch/before" "$file" || miss "$file was changed"
    case_done "--report $file is refused"
done
run_tool --game . --report new-report.txt
expect_status 0
expect_text "report written to $game\\new-report.txt"
case_done "--report to a new file"
printf 'an old line\r\n' >>new-report.txt
run_tool --game . --report new-report.txt
expect_status 0
expect_text "report written to $game\\new-report.txt"
grep -q "an old line" new-report.txt && miss "the earlier report was not replaced"
case_done "--report over an earlier report"
cd "$scratch"

# ---- Advice names only what the command takes --------------------------------
game_folder "$scratch/no-x86"
rm "$scratch/no-x86/slidebridge-v1-x86.dll"
game=$(windows_path "$scratch/no-x86")
run_tool --game "$game"
expect_status 1
expect_row problem "slidebridge-v1-x86.dll was not found in $game\\"
expect_no "--dir"
expect_row next "slidebridge-check --game $game again"
case_done "--game without the x86 DLL"

game_folder "$scratch/no-controller"
game=$(windows_path "$scratch/no-controller")
SLIDEBRIDGE_SIM_ATTACHED=0 run_tool --install "$game" $sources
expect_status 1
expect_row problem "No controller is attached"
expect_row next "slidebridge-check --install $game again"
case_done "--install without a controller"

[ "$failures" -eq 0 ] || fail "$failures case(s) failed"
echo "PASS"
