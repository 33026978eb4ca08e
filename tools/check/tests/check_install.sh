#!/bin/sh
# --install DIR: with the variant detected, the variant's two DLLs and
# libusb-1.0.dll are copied into the game's folder, replaced files are kept
# beside them, and the folder is then checked as --game checks it. Without a
# known variant nothing is copied. Extra argument: a scratch folder.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-install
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

[ "$failures" -eq 0 ] || fail "$failures case(s) failed"
echo "PASS"
