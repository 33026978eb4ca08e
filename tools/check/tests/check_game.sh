#!/bin/sh
# --game DIR: the check of an installed game's folder, as the game uses it.
# The DLLs and libusb come from DIR, and the keys from DIR\segatools.ini (the
# game runs in its own folder), whatever folder the tool starts in. A libusb
# found anywhere but beside the x86 DLL is a problem: the release folder's
# libusb, beside the tool, is not in the game's folder.
# Extra argument: a scratch folder.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-game
rm -rf "$scratch"
mkdir -p "$scratch/release" "$scratch/elsewhere" "$scratch/no-libusb" "$scratch/game" "$scratch/no-io3"
# A release folder as the player unpacks it, with the simulated libusb as a
# real controller's.
cp "$tool" "$dist_dir/slidebridge-check-jvs.exe" "$unmarked_libusb" "$scratch/release/"
for game in no-libusb game no-io3; do
    cp "$sim_dir/slidebridge-v2-x86.dll" "$dist_dir/slidebridge-v2-x64.dll" "$scratch/$game/"
done
cp "$unmarked_libusb" "$scratch/game/"
cp "$unmarked_libusb" "$scratch/no-io3/"
# Coins counted by the DLL with the key the tool read prove that both read
# the same file.
printf '[io3]\r\ntest=0x35\r\ncoin=0x34\r\n' >"$scratch/game/segatools.ini"
printf '[other]\r\ncoin=0x34\r\n' >"$scratch/no-io3/segatools.ini"
printf '[io3]\r\n' >"$scratch/no-libusb/segatools.ini"
# A segatools.ini where the tool starts: not the game's.
printf '[io3]\r\ncoin=C\r\n' >"$scratch/elsewhere/segatools.ini"
cp "$sim_dir/slidebridge-v2-x86.dll" "$dist_dir/slidebridge-v2-x64.dll" "$scratch/release/"
tool="$scratch/release/$(basename "$tool")"
export SLIDEBRIDGE_SIM_VARIANT=2
cd "$scratch/elsewhere"

game=$(windows_path "$scratch/no-libusb")
release=$(windows_path "$scratch/release")
check_case "game folder without libusb" 1 \
    "problem       The game will not find libusb-1.0.dll: it belongs beside slidebridge-v2-x86.dll in $game\\, and this check loaded $release\\libusb-1.0.dll instead. Copy the package's libusb-1.0.dll into $game\\." \
    "libusb        $release\\libusb-1.0.dll  (NOT beside the x86 DLL: the game will not have it)" --game "$game"
[ "$(row "game folder")" = "$game\\" ] || fail "game folder row '$(row "game folder")'"

game=$(windows_path "$scratch/game")
check_case "game folder" 0 \
    "next          $game\\ is ready: slidebridge-v2-x86.dll, slidebridge-v2-x64.dll and libusb-1.0.dll are in place." \
    "keys          test 0x35 5  service 0x32 2  coin 0x34 4" --game "$game" --seconds 3 --demo-coins=0.5 \
    --report report.txt
for expected in "ini|$game\\segatools.ini, section [io3]" "libusb|$game\\libusb-1.0.dll  (beside the x86 DLL)" \
    "32-bit side|the game's 32-bit process (slider, lights): slidebridge-v2-x86.dll started, in $game\\  (api 0102, slider_init ok)" \
    "64-bit side|the game's 64-bit process (air, buttons, coins): slidebridge-v2-x64.dll started, in $game\\  (api 0102, jvs_init ok)"; do
    [ "$(row "${expected%%|*}")" = "${expected#*|}" ] || fail "${expected%%|*} row '$(row "${expected%%|*}")'"
done
# The report goes where the tool was started, and names that folder, the
# game's folder and the game's segatools.ini.
for part in "work folder   $(windows_path "$scratch/elsewhere")" "game folder   $game\\" \
    "ini file      $game\\segatools.ini, section [io3]"; do
    tr -d '\r' <"$scratch/elsewhere/report.txt" | grep -Fqx -- "$part" || fail "no '$part' in the report"
done
coins=$(row coins)
added=$(coins_added "$coins")
sent=$(coins_sent "$coins")
[ -n "$sent" ] && [ "$sent" -ge 2 ] && [ "$added" = "$sent" ] || fail "game folder: coins row '$coins'"

game=$(windows_path "$scratch/no-io3")
check_case "segatools.ini without [io3]" 0 \
    "ini           $game\\segatools.ini has no [io3] section: the default keys are used" \
    "keys          test 0x31 1  service 0x32 2  coin 0x33 3" --game "$game"
# More than 4096 characters of section names before [io3].
mkdir -p "$scratch/many-sections"
cp "$sim_dir/slidebridge-v2-x86.dll" "$dist_dir/slidebridge-v2-x64.dll" "$unmarked_libusb" "$scratch/many-sections/"
for number in $(seq 300); do printf '[a-section-of-the-host-%03d]\r\nkey=value\r\n' "$number"; done \
    >"$scratch/many-sections/segatools.ini"
printf '[io3]\r\ntest=0x35\r\n' >>"$scratch/many-sections/segatools.ini"
game=$(windows_path "$scratch/many-sections")
check_case "segatools.ini with [io3] after 300 sections" 0 \
    "ini           $game\\segatools.ini, section [io3]" \
    "keys          test 0x35 5  service 0x32 2  coin 0x33 3" --game "$game"
cd "$scratch/release"
check_case "no segatools.ini" 0 \
    "ini           none at $(windows_path "$scratch/release")\\segatools.ini: the default keys are used" \
    "next          Copy slidebridge-v2-x86.dll, slidebridge-v2-x64.dll and libusb-1.0.dll from $release\\ into the game's folder"
check_case "no game folder" 2 "slidebridge-check: the game's folder $(windows_path "$scratch")\\missing\\ does not exist" "" \
    --game "$(windows_path "$scratch")\\missing"
check_case "--game with --dir" 2 "--game takes the DLLs from the game's folder" "" --game "$game" --dir "$game"
check_case "two --install" 2 "slidebridge-check: only one game folder can be checked at a time" "usage:" \
    --install "$game" --install "$release"
check_case "an empty argument" 2 \
    "slidebridge-check: an empty argument (\"\") is not a folder: put the game's folder between the quotes, or leave them out" \
    "usage:" ""
check_case "two --uninstall" 2 "slidebridge-check: only one game folder can be changed at a time" "usage:" \
    --uninstall "$game" --uninstall "$release"
check_case "--uninstall with --game" 2 \
    "slidebridge-check: --uninstall takes its game folder alone: leave out --game, --install and other folders" "" \
    --uninstall "$game" --game "$game"

[ "$failures" -eq 0 ] || fail "$failures case(s) failed"
echo "PASS"
