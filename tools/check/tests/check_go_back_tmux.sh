#!/bin/sh
# Going back from the live view. A game's folder dropped on the tool (its one
# argument) holds slidebridge's DLLs and the libusb-1.0.dll.old an install
# kept: the view offers u; the first u asks, another key takes the question
# back, two u end the check, and the window's process then removes the DLLs
# and puts the kept libusb-1.0.dll back, saying so, as --uninstall does.
# Extra argument: a scratch folder.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-go-back
rm -rf "$scratch"
mkdir -p "$scratch/release" "$scratch/game"
# The tool as the player unpacks it, beside its 64-bit helper.
cp "$tool" "$dist_dir/slidebridge-check-jvs.exe" "$scratch/release/"
tool="$scratch/release/$(basename "$tool")"
printf '[io3]\r\n' >"$scratch/game/segatools.ini"
cp "$sim_dir/slidebridge-v1-x86.dll" "$dist_dir/slidebridge-v1-x64.dll" "$unmarked_libusb" "$scratch/game/"
printf 'the host libusb' >"$scratch/game/libusb-1.0.dll.old"
game=$(windows_path "$scratch/game")
use_tmux slidebridge-check-go-back

screen() { tmux_ capture-pane -p -t view; }
show_state() { screen; }
screen_matches() { screen | grep -Fq -- "$1"; }
history_matches() { tmux_ capture-pane -p -S -80 -t view | grep -Fxq -- "$1"; }

tmux_ new-session -d -s view -x 120 -y 40 \
    "cd '$scratch' && env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all SLIDEBRIDGE_SIM=player SLIDEBRIDGE_SIM_VARIANT=1 \
'$root/scripts/wine-run' '$tool' '$game'; echo \$? > '$scratch/exit'; echo 'view ended'; sleep 600"
offer="go back  u removes slidebridge's files from this folder (it asks first)"
question="go back  press u again to end the check and remove slidebridge's files from"
wait_until 300 "the live view offers no u" screen_matches "$offer"
tmux_ send-keys -t view u
wait_until 100 "u asked nothing" screen_matches "$question"
tmux_ send-keys -t view x
wait_until 100 "another key did not take the question back" screen_matches "$offer"
tmux_ send-keys -t view u
wait_until 100 "u asked nothing the second time" screen_matches "$question"
[ -f "$scratch/game/slidebridge-v1-x86.dll" ] || fail "one u removed a file"
tmux_ send-keys -t view u
wait_until 150 "no line asking for a key after going back" screen_matches "Press any key to close this window."
for line in "uninstall     removed slidebridge-v1-x86.dll" "uninstall     removed slidebridge-v1-x64.dll" \
    "uninstall     put back libusb-1.0.dll.old as libusb-1.0.dll: the one the first install replaced"; do
    history_matches "$line" || { tmux_ capture-pane -p -S -80 -t view; fail "no '$line'"; }
done
tmux_ send-keys -t view Space
wait_until 150 "the tool did not end after going back" test -f "$scratch/exit"
[ "$(cat "$scratch/exit")" = 0 ] || fail "exit status $(cat "$scratch/exit") after going back"
[ "$(ls "$scratch/game" | paste -sd ' ' -)" = "libusb-1.0.dll segatools.ini" ] || fail "left: $(ls "$scratch/game")"
[ "$(cat "$scratch/game/libusb-1.0.dll")" = "the host libusb" ] || fail "the kept libusb-1.0.dll was not put back"
echo "PASS"
