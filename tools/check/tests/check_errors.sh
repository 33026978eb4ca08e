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
SLIDEBRIDGE_LOG='a/b/c' check_case "bad SLIDEBRIDGE_LOG" 1 \
    "problem       SLIDEBRIDGE_LOG has a value the library cannot read (a/b/c)" \
    "[x64] warning: invalid logging spec 'a/b/c', ignoring it (too many '/'s)  (x2)" \
    --x86-dir "$sim" --x64-dir "$dist"
check_case "bad option" 2 "slidebridge-check: --variant takes 1 or 2" "usage: slidebridge-check" --variant 3

[ "$failures" -eq 0 ] || fail "$failures case(s) failed"
echo "PASS"
