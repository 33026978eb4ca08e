#!/bin/sh
# --game DIR: the check of an installed game's folder, as the game uses it.
# The DLLs and libusb come from DIR, and the keys from DIR\segatools.ini (the
# game runs in its own folder), whatever folder the tool starts in. A libusb
# found anywhere but beside the x86 DLL is a problem: the release folder's
# libusb, beside the tool, is not in the game's folder. The folder is ready
# only when the values of its segatools.ini that name a DLL (in sections and
# keys with made-up names: the host's are its own) name the variant's two.
# Extra argument: a scratch folder.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-game
rm -rf "$scratch"
mkdir -p "$scratch/release" "$scratch/elsewhere" "$scratch/no-libusb" "$scratch/game" "$scratch/no-io3" \
    "$scratch/no-dll" "$scratch/other-io" "$scratch/other-variant" "$scratch/missing-dll"
# A release folder as the player unpacks it, with the simulated libusb as a
# real controller's.
cp "$tool" "$dist_dir/slidebridge-check-jvs.exe" "$unmarked_libusb" "$scratch/release/"
for game in no-libusb game no-io3 no-dll other-io other-variant missing-dll; do
    cp "$sim_dir/slidebridge-v2-x86.dll" "$dist_dir/slidebridge-v2-x64.dll" "$scratch/$game/"
    [ "$game" = no-libusb ] || cp "$unmarked_libusb" "$scratch/$game/"
done
# Another 64-bit DLL, not slidebridge's, and the other variant's x86 DLL.
cp "$dist_dir/slidebridge-check-jvs.exe" "$scratch/other-io/vendorio64.dll"
cp "$sim_dir/slidebridge-v1-x86.dll" "$scratch/other-variant/"
# The host's settings: ";" begins a comment, quotes go, the first of two
# equal keys counts.
host_settings() {
    printf '[plugins]\r\n; made-up names\r\nleft=%s\r\nright = "%s"\r\nright=slidebridge-v9-x64.dll\r\n' "$1" "$2"
}
# Coins counted by the DLL with the key the tool read prove that both read
# the same file.
{
    printf '[io3]\r\ntest=0x35\r\ncoin=0x34\r\n'
    host_settings slidebridge-v2-x86.dll slidebridge-v2-x64.dll
} >"$scratch/game/segatools.ini"
{
    printf '[other]\r\ncoin=0x34\r\n'
    host_settings slidebridge-v2-x86.dll .\\slidebridge-v2-x64.dll
} >"$scratch/no-io3/segatools.ini"
printf '[io3]\r\ncoin=0x34\r\n' >"$scratch/no-dll/segatools.ini"
host_settings slidebridge-v2-x86.dll vendorio64.dll >"$scratch/other-io/segatools.ini"
host_settings slidebridge-v1-x86.dll slidebridge-v2-x64.dll >"$scratch/other-variant/segatools.ini"
host_settings slidebridge-v2-x86.dll 'bin\slidebridge-v2-x64.dll' >"$scratch/missing-dll/segatools.ini"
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
    "next          $game\\ is ready: segatools.ini names slidebridge-v2-x86.dll in [plugins] left and slidebridge-v2-x64.dll in [plugins] right, and both are in place with libusb-1.0.dll. Start the game." \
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
    "ini file      $game\\segatools.ini, section [io3]" \
    "  [plugins] left=slidebridge-v2-x86.dll (line 6): $game\\slidebridge-v2-x86.dll, slidebridge's x86 DLL of variant 2" \
    "  [plugins] right=slidebridge-v2-x64.dll (line 7): $game\\slidebridge-v2-x64.dll, slidebridge's x64 DLL of variant 2"; do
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
{ printf '[io3]\r\ntest=0x35\r\n'; host_settings slidebridge-v2-x86.dll slidebridge-v2-x64.dll; } \
    >>"$scratch/many-sections/segatools.ini"
game=$(windows_path "$scratch/many-sections")
check_case "segatools.ini with [io3] after 300 sections" 0 \
    "ini           $game\\segatools.ini, section [io3]" \
    "keys          test 0x35 5  service 0x32 2  coin 0x33 3" --game "$game"
# Not ready: one problem each, with what to write.
guide='(players-guide.txt, "The host'"'"'s IO DLL settings", says how to find them)'
game=$(windows_path "$scratch/no-dll")
check_case "segatools.ini naming no DLL" 1 \
    "problem       $game\\segatools.ini names no DLL, so the host will not load slidebridge. Set the host's 32-bit IO DLL setting to slidebridge-v2-x86.dll and its 64-bit IO DLL setting to slidebridge-v2-x64.dll $guide." \
    "next          Fix this, then run slidebridge-check --game $game again." --game "$game"
for case in "other-io|segatools.ini, line 4: [plugins] right=vendorio64.dll: the host loads vendorio64.dll there, a 64-bit DLL that is not slidebridge's. Write right=slidebridge-v2-x64.dll in its place." \
    "other-variant|segatools.ini, line 3: [plugins] left=slidebridge-v1-x86.dll names the x86 DLL of variant 1, but the controller speaks variant 2: the game would read the slider wrongly. Write left=slidebridge-v2-x86.dll there." \
    "missing-dll|segatools.ini, line 4: [plugins] right=bin\\slidebridge-v2-x64.dll names $(windows_path "$scratch/missing-dll")\\bin\\slidebridge-v2-x64.dll, which does not exist: the host cannot load it. Write right=slidebridge-v2-x64.dll there (the file in $(windows_path "$scratch/missing-dll")\\)."; do
    game=$(windows_path "$scratch/${case%%|*}")
    check_case "segatools.ini: ${case%%|*}" 1 "problem       ${case#*|}" "status        FAILED" --game "$game"
    [ "$(printf '%s\n' "$snapshot" | grep -c '^problem ')" -eq 1 ] || fail "${case%%|*}: not one problem"
done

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
