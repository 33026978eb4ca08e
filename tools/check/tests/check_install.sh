#!/bin/sh
# --install DIR: with the variant detected, the variant's two DLLs and
# libusb-1.0.dll are copied into the game's folder, replaced files are kept
# beside them, and the folder is then checked as --game checks it. Without a
# known variant nothing is copied. An install stopped after any of its
# steps leaves the folder as it was, as installed, or in a state the next
# check finishes or undoes by itself, saying so; --uninstall goes back.
# Extra arguments: a scratch folder, the tool built with its install stops.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-install
stops=$2
rm -rf "$scratch"
mkdir -p "$scratch/game" "$scratch/unknown" "$scratch/source"
# The x86 DLLs beside the simulated libusb as a real controller's.
cp "$sim_dir"/slidebridge-v*-x86.dll "$unmarked_libusb" "$scratch/source/"
source=$(windows_path "$scratch/source")
dist=$(windows_path "$dist_dir")
sources="--x86-dir $source --x64-dir $dist"
game=$(windows_path "$scratch/game")
export SLIDEBRIDGE_SIM_VARIANT=2
# The game's folder as the host leaves it: its segatools.ini (naming the
# DLLs in settings with made-up names), no DLLs yet.
printf '[io3]\r\n[io dlls]\r\nfirst=slidebridge-v2-x86.dll\r\nsecond=slidebridge-v2-x64.dll\r\n' \
    >"$scratch/game/segatools.ini"

check_case "install into a game folder without the DLLs" 0 \
    "install       copied slidebridge-v2-x86.dll into $game\\" \
    "next          $game\\ is ready: segatools.ini names slidebridge-v2-x86.dll in [io dlls] first and slidebridge-v2-x64.dll in [io dlls] second, and both are in place with libusb-1.0.dll. Start the game." \
    --install "$game" $sources
printf '%s\n' "$snapshot" | grep -Fq "install       copied libusb-1.0.dll into $game\\" || fail "libusb not copied"
[ "$(row "game folder")" = "$game\\" ] || fail "game folder row '$(row "game folder")'"
[ "$(row "32-bit side")" = "the game's 32-bit process (slider, lights): slidebridge-v2-x86.dll started, in $game\\  (api 0102, slider_init ok)" ] ||
    fail "the installed x86 DLL was not the one checked: '$(row "32-bit side")'"
[ "$(row libusb)" = "$game\\libusb-1.0.dll  (beside the x86 DLL)" ] || fail "libusb row '$(row libusb)'"
for file in slidebridge-v2-x86.dll slidebridge-v2-x64.dll libusb-1.0.dll; do
    [ -f "$scratch/game/$file" ] || fail "$file is not in the game's folder"
done
cmp -s "$sim_dir/slidebridge-v2-x86.dll" "$scratch/game/slidebridge-v2-x86.dll" || fail "the x86 DLL differs from its source"
[ -z "$(ls "$scratch/game" | grep -v -e '^slidebridge-v2-x[86][64]\.dll$' -e '^libusb-1\.0\.dll$' -e '^segatools\.ini$')" ] ||
    fail "more files than the three in the game's folder: $(ls "$scratch/game")"

# Again, with an older x86 DLL there and a kept one from before: the older
# one is kept under the next free name, the identical files are left alone.
printf 'older' >"$scratch/game/slidebridge-v2-x86.dll"
printf 'oldest' >"$scratch/game/slidebridge-v2-x86.dll.old"
check_case "install over an older DLL" 0 \
    "install       copied slidebridge-v2-x86.dll into $game\\; the one it replaced is kept as slidebridge-v2-x86.dll.old.2" \
    "install       slidebridge-v2-x64.dll in $game\\ is this one already: left as it is" \
    --install "$game" $sources
[ "$(cat "$scratch/game/slidebridge-v2-x86.dll.old.2")" = older ] || fail "the replaced DLL was not kept"
[ "$(cat "$scratch/game/slidebridge-v2-x86.dll.old")" = oldest ] || fail "the kept DLL was overwritten"
cmp -s "$sim_dir/slidebridge-v2-x86.dll" "$scratch/game/slidebridge-v2-x86.dll" || fail "the x86 DLL was not replaced"

SLIDEBRIDGE_SIM_ATTACHED=0 check_case "install without a controller" 1 \
    "install       nothing was copied into $(windows_path "$scratch/unknown")\\: the controller's variant is not known" \
    "problem       No controller is attached." --install "$(windows_path "$scratch/unknown")" $sources
[ -z "$(ls "$scratch/unknown")" ] || fail "files were copied without a known variant: $(ls "$scratch/unknown")"

# ---- An install stopped after each of its steps ----------------------------
# The folder before: an older x86 DLL and libusb-1.0.dll, no x64 DLL; so the
# install replaces two files and adds one.
cut="$scratch/cut"
cut_game=$(windows_path "$cut")
fresh_cut_folder() {
    rm -rf "$cut"
    mkdir -p "$cut"
    printf '[io3]\r\n[io dlls]\r\nfirst=slidebridge-v2-x86.dll\r\nsecond=slidebridge-v2-x64.dll\r\n' >"$cut/segatools.ini"
    printf 'older x86' >"$cut/slidebridge-v2-x86.dll"
    printf 'older libusb' >"$cut/libusb-1.0.dll"
}
is_old() {
    [ "$(ls "$cut" | paste -sd ' ' -)" = "libusb-1.0.dll segatools.ini slidebridge-v2-x86.dll" ] &&
        [ "$(cat "$cut/slidebridge-v2-x86.dll")" = "older x86" ] && [ "$(cat "$cut/libusb-1.0.dll")" = "older libusb" ]
}
is_new() {
    [ "$(ls "$cut" | paste -sd ' ' -)" = "libusb-1.0.dll libusb-1.0.dll.old segatools.ini slidebridge-v2-x64.dll slidebridge-v2-x86.dll slidebridge-v2-x86.dll.old" ] &&
        cmp -s "$sim_dir/slidebridge-v2-x86.dll" "$cut/slidebridge-v2-x86.dll" &&
        cmp -s "$dist_dir/slidebridge-v2-x64.dll" "$cut/slidebridge-v2-x64.dll" &&
        cmp -s "$unmarked_libusb" "$cut/libusb-1.0.dll" &&
        [ "$(cat "$cut/slidebridge-v2-x86.dll.old")" = "older x86" ] && [ "$(cat "$cut/libusb-1.0.dll.old")" = "older libusb" ]
}
folder_state() { if is_old; then echo old; elif is_new; then echo new; else echo mixed; fi; }
step=1 states="" x86_missing=no
while :; do
    fresh_cut_folder
    status=0
    stopped=$(SLIDEBRIDGE_CHECK_STOP_AT=$step wine_run "$stops" --once --seconds 0.1 --install "$cut_game" $sources) ||
        status=$?
    if ! printf '%s\n' "$stopped" | grep -Fq "slidebridge-check: the check ended unexpectedly, before its verdict (exit code 0x00000000)"; then
        # Past the last step: the install ran to its end, with no problem.
        # Its window opens once both sides have answered, short as it is.
        [ "$status" -eq 0 ] && is_new ||
            { printf '%s\n' "$stopped"; fail "the install with no stop left $(ls "$cut")"; }
        break
    fi
    # A check killed with exit code 0 is no success.
    [ "$status" -eq 1 ] || fail "step $step: the stopped check exited with $status"
    printf '%s\n' "$stopped" | grep -q "^status" && fail "step $step: a stopped check showed a verdict"
    [ -f "$cut/slidebridge-v2-x86.dll" ] || x86_missing=yes
    left=$(folder_state)
    # The next check, in another mode, finishes or undoes it, and says so.
    snapshot=$(wine_run "$tool" --once --seconds 0.1 --game "$cut_game") || true
    after=$(folder_state)
    [ "$after" != mixed ] || fail "step $step: after the next check the folder holds $(ls "$cut" | paste -sd ' ' -)"
    if [ "$left" = mixed ]; then
        case $(row install) in
        "an earlier install into $cut_game\\ was cut short"*) ;;
        *) fail "step $step: the next check did not say what it did: '$(row install)'" ;;
        esac
    fi
    states="$states $after"
    step=$((step + 1))
    [ "$step" -le 40 ] || fail "the install never ran to its end"
done
echo "after each step's stop, then a check:$states"
# Old until the journal is whole, new from then on; each at least once.
printf '%s\n' "$states" | grep -Eq '^( old)+( new)+$' || fail "the states do not go from old to new: $states"
[ "$x86_missing" = yes ] || fail "no step stopped between the two renames of the x86 DLL"
echo "ok   an install stopped after each of its $((step - 1)) steps"

# ---- Going back -------------------------------------------------------------
# Two installs over the host's libusb-1.0.dll, the second of another build:
# --uninstall removes every slidebridge DLL and kept copy and puts back the
# host's libusb-1.0.dll; a second --uninstall finds nothing to do.
back="$scratch/back"
back_game=$(windows_path "$back")
rm -rf "$back"
mkdir -p "$back"
printf '[io3]\r\n[io dlls]\r\nfirst=slidebridge-v2-x86.dll\r\nsecond=slidebridge-v2-x64.dll\r\n' >"$back/segatools.ini"
printf 'the host libusb' >"$back/libusb-1.0.dll"
printf 'game' >"$back/game.exe"
check_case "first install" 0 "install       copied libusb-1.0.dll into $back_game\\; the one it replaced is kept as libusb-1.0.dll.old" \
    "is ready" --install "$back_game" $sources
printf 'an earlier build' >"$back/slidebridge-v2-x86.dll"
printf 'an earlier libusb' >"$back/libusb-1.0.dll"
check_case "second install" 0 "install       copied slidebridge-v2-x86.dll into $back_game\\; the one it replaced is kept as slidebridge-v2-x86.dll.old" \
    "the one it replaced is kept as libusb-1.0.dll.old.2" --install "$back_game" $sources
status=0
said=$(wine_run "$tool" --uninstall "$back_game") || status=$?
printf '%s\n' "$said"
[ "$status" -eq 0 ] || fail "--uninstall exited with $status"
expected="uninstall     removed libusb-1.0.dll.old.2
uninstall     removed slidebridge-v2-x86.dll.old
uninstall     removed slidebridge-v2-x86.dll
uninstall     removed slidebridge-v2-x64.dll
uninstall     put back libusb-1.0.dll.old as libusb-1.0.dll: the one the first install replaced
uninstall     $back_game\\ holds no file of slidebridge now: set the host's IO DLL settings in its segatools.ini back to the DLLs the game used before"
[ "$(printf '%s\n' "$said" | tr -d '\r')" = "$expected" ] || fail "--uninstall said something else than:
$expected"
[ "$(ls "$back" | paste -sd ' ' -)" = "game.exe libusb-1.0.dll segatools.ini" ] || fail "left: $(ls "$back")"
[ "$(cat "$back/libusb-1.0.dll")" = "the host libusb" ] || fail "the host's libusb-1.0.dll was not put back"
said=$(wine_run "$tool" --uninstall "$back_game" | tr -d '\r')
[ "$said" = "uninstall     $back_game\\ holds no file that slidebridge put there: nothing was changed" ] ||
    fail "the second --uninstall said: $said"
[ "$(cat "$back/libusb-1.0.dll")" = "the host libusb" ] || fail "the second --uninstall changed libusb-1.0.dll"
echo "ok   --uninstall after two installs"

[ "$failures" -eq 0 ] || fail "$failures case(s) failed"
echo "PASS"
