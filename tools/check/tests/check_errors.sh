#!/bin/sh
# What a player sees when something is missing or wrong: for each case the
# plain snapshot names the problem in a sentence and the tool exits 1, while
# the side that is fine keeps working. Extra argument: a scratch folder.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-errors
rm -rf "$scratch"
mkdir -p "$scratch/empty" "$scratch/no-libusb" "$scratch/no-helper"
cp "$sim_dir/slidebridge-v1-x86.dll" "$scratch/no-libusb/"
cp "$dist_dir/slidebridge-v1-x64.dll" "$scratch/no-helper/"
[ -f "$dist_dir/libusb-1.0.dll" ] || fail "no real libusb-1.0.dll in $dist_dir"

sim=$(windows_path "$sim_dir")
dist=$(windows_path "$dist_dir")
export SLIDEBRIDGE_SIM=player SLIDEBRIDGE_SIM_VARIANT=1

check_case "x86 DLL missing" 1 \
    "problem       slidebridge-v1-x86.dll was not found in $(windows_path "$scratch/empty")" \
    "jvs_init ok" --x86-dir "$(windows_path "$scratch/empty")" --x64-dir "$dist"
check_case "libusb-1.0.dll missing" 1 \
    "problem       libusb-1.0.dll is missing or cannot be loaded." \
    "[x86] ERROR slidebridge -> Could not initialize controller: \"libusb-1.0.dll could not be loaded: " \
    --x86-dir "$(windows_path "$scratch/no-libusb")" --x64-dir "$dist"
check_case "no controller (the real libusb)" 1 \
    "problem       No controller is attached. Plug the controller in" \
    "[x86] ERROR slidebridge -> Could not initialize controller: \"Device not found.\"" --dir "$dist"
check_case "x64 DLL missing" 1 \
    "problem       slidebridge-v1-x64.dll was not found in $(windows_path "$scratch/empty")" \
    "slider_init ok" --x86-dir "$sim" --x64-dir "$(windows_path "$scratch/empty")"
check_case "JVS helper missing" 1 \
    "Copy slidebridge-check-jvs.exe from the release folder beside slidebridge-check.exe." \
    "64-bit side   the game's 64-bit process (air, buttons, coins): slidebridge-check-jvs.exe missing (slidebridge-v1-x64.dll not tried)" \
    --x86-dir "$sim" --x64-dir "$(windows_path "$scratch/no-helper")"
# libusb that cannot start (-11, NoMem): the x86 DLL would end the process,
# so it is not loaded; the snapshot and the report say why.
status=0
snapshot=$(SLIDEBRIDGE_SIM_INIT=-11 timeout 120 "$root/scripts/wine-run" "$tool" --once --seconds 0.5 \
    --report "$(windows_path "$scratch")\\no-start.txt" --x86-dir "$sim" --x64-dir "$dist") || status=$?
if [ "$status" -ne 1 ] || [ "$(row controller)" != "libusb could not start: NoMem (libusb_init)" ] ||
    [ "$(row "32-bit side")" != "the game's 32-bit process (slider, lights): slidebridge-v1-x86.dll not started: libusb could not start, and the DLL would end this process, in $sim\\" ] ||
    ! row problem | grep -Fq "libusb could not start (libusb_init: NoMem)" ||
    ! grep -Fq "libusb could not start: NoMem (libusb_init)" "$scratch/no-start.txt"; then
    printf '%s\n' "$snapshot"
    echo "FAIL libusb cannot start: exit status $status (want 1), a snapshot and a report that say why" >&2
    failures=$((failures + 1))
else
    echo "ok   libusb cannot start"
fi
SLIDEBRIDGE_LOG='a/b/c' check_case "bad SLIDEBRIDGE_LOG" 1 \
    "problem       SLIDEBRIDGE_LOG has a value the library cannot read (a/b/c)" \
    "[x64] warning: invalid logging spec 'a/b/c', ignoring it (too many '/'s)  (x2)" \
    --x86-dir "$sim" --x64-dir "$dist"
# Thousands of bad pieces: the DLLs' warnings overfill the pipe while they are
# loaded; the tool still ends, and the value is cut in the sentence.
flood=$(printf 'a=nope,%.0s' $(seq 3000))
status=0
snapshot=$(SLIDEBRIDGE_LOG=$flood timeout 120 "$root/scripts/wine-run" "$tool" --once --seconds 1 \
    --x86-dir "$sim" --x64-dir "$dist") || status=$?
if [ "$status" -ne 1 ] || ! printf '%s\n' "$snapshot" | grep -Fq \
    "problem       SLIDEBRIDGE_LOG has a value the library cannot read (a=nope,a=nope,a=nope,a=nope,a=nope,a=nope,a=nope,a=nope,a=no... (21000 characters))"; then
    printf '%s\n' "$snapshot" | head -n 40
    echo "FAIL SLIDEBRIDGE_LOG flood: exit status $status (want 1, 124 is a hang)" >&2
    failures=$((failures + 1))
else
    echo "ok   SLIDEBRIDGE_LOG flood"
fi

# A drive's root as the DLLs' folder, then as the tool's own folder: the
# helper gets its folder as one argument ("Y:\\", not Y:").
drive="$WINEPREFIX/dosdevices/y:"
rm -f "$drive"
ln -s "$scratch/root" "$drive"
trap 'rm -f "$drive"' EXIT
mkdir -p "$scratch/root"
cp "$sim_dir/slidebridge-v1-x86.dll" "$sim_dir/libusb-1.0.dll" "$dist_dir/slidebridge-v1-x64.dll" \
    "$dist_dir/slidebridge-check-jvs.exe" "$scratch/root/"
check_case "a drive's root as --dir" 0 "64-bit side   the game's 64-bit process (air, buttons, coins): slidebridge-v1-x64.dll started, in Y:\\  (api 0102, jvs_init ok)" \
    "status        ok" --dir 'Y:\'
cp "$tool" "$scratch/root/"
tool='Y:\slidebridge-check.exe'
check_case "the tool at a drive's root" 0 \
    "64-bit side   the game's 64-bit process (air, buttons, coins): slidebridge-v1-x64.dll started, in Y:\\  (api 0102, jvs_init ok)" "status        ok"

unlisted=$(($(variants | sort -n | tail -n 1) + 1))
check_case "bad option" 2 "slidebridge-check: --variant takes $(variant_alternatives)" "usage: slidebridge-check" \
    --variant "$unlisted"

[ "$failures" -eq 0 ] || fail "$failures case(s) failed"
echo "PASS"
