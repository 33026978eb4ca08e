#!/bin/sh
# The live view while it waits for a controller another program holds: one
# instruction, the true one (close that program; the view carries on by
# itself), a title that offers only the keys that work then (r writes the
# report, l has nothing to light), and after q a final text that no longer
# says it waits but names the command to run again. Then an --install that
# fails, in 80x25 and 80x15 windows: one problem, as the status row, and the
# whole next step on screen.
# Extra argument: a scratch folder.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-verdict-live
rm -rf "$scratch"
mkdir -p "$scratch"
sim=$(windows_path "$sim_dir")
dist=$(windows_path "$dist_dir")
use_tmux slidebridge-check-verdict

screen() { tmux_ capture-pane -p -t view; }
screen_matches() { screen | grep -q -- "$1"; }
show_state() { screen; }
# A check that does not hold: counted, and the test goes on.
missed=0
miss() {
    printf 'FAIL: %s\n' "$*" >&2
    missed=$((missed + 1))
}

tmux_ new-session -d -s view -x 100 -y 32 \
    "cd '$scratch' && env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all SLIDEBRIDGE_SIM_OPEN=-6 \
'$root/scripts/wine-run' '$tool' --x86-dir '$sim' --x64-dir '$dist'; echo \$? > '$scratch/exit'; sleep 600"
wait_until 300 "the view does not wait for a held controller" screen_matches "^next     Waiting for the controller"
capture=$(screen)
echo "waiting for a held controller:"
printf '%s\n' "$capture"
# The console breaks long lines: read the screen as one text without spaces.
joined=$(printf '%s' "$capture" | tr -d '\n ')
printf '%s' "$joined" | grep -q "heldbyanotherprogram" || miss "the held controller is not said"
printf '%s' "$joined" | grep -q "carriesonbyitself" || miss "the view does not say it carries on by itself"
! printf '%s' "$joined" | grep -q "startslidebridge-checkagain" || miss "two instructions: also to start again"
# The title, with the rows it may wrap onto.
title=$(printf '%s\n' "$capture" | sed -n '/^slidebridge-check /,/^USB /p' | grep -v '^USB ' | tr -d '\n ')
printf '%s' "$title" | grep -q "rreport" || miss "the title does not offer r: $title"
! printf '%s' "$title" | grep -q "lLEDtest" || miss "the title offers l while no DLL runs: $title"

tmux_ send-keys -t view r
reported() { [ -f "$scratch/slidebridge-check-report.txt" ] && screen_matches "^report   report written to"; }
tries=0
until reported || [ "$tries" -ge 50 ]; do
    tries=$((tries + 1))
    sleep 0.1
done
if reported; then
    tr -d '\r' <"$scratch/slidebridge-check-report.txt" | grep -q "^  result        attached, held by another program" ||
        miss "the report does not hold the probe's result"
else
    miss "r does not write the report while the view waits"
fi

tmux_ send-keys -t view q
wait_until 150 "no line asking for a key after q" screen_matches "^Press any key to close this window.$"
capture=$(tmux_ capture-pane -p -S -60 -t view)
tmux_ send-keys -t view Space
wait_until 150 "the tool did not end after q" test -f "$scratch/exit"
[ "$(cat "$scratch/exit")" = 1 ] || fail "exit status $(cat "$scratch/exit") after q while waiting"
echo "after q:"
printf '%s\n' "$capture"
joined=$(printf '%s' "$capture" | tr -d '\n ')
printf '%s' "$joined" | grep -q "statusFAILED" || miss "no FAILED status after q"
! printf '%s' "$joined" | grep -q "nextWaitingforthecontroller" || miss "the text after q still says it waits"
printf '%s' "$joined" | grep -q "next.*startslidebridge-checkagain" || miss "the text after q names no command to run again"
# ---- A failed install in 80x25 and 80x15 -----------------------------------
# The tool beside its helper, the x86 DLLs beside the simulator taken for a
# real libusb, and a game folder where a folder has the x64 DLL's name.
mkdir -p "$scratch/tool" "$scratch/source" "$scratch/game/slidebridge-v1-x64.dll"
cp "$tool" "$dist_dir/slidebridge-check-jvs.exe" "$scratch/tool/"
cp "$sim_dir"/slidebridge-v*-x86.dll "$unmarked_libusb" "$scratch/source/"
printf '[io3]\r\n[dlls]\r\none=slidebridge-v1-x86.dll\r\ntwo=slidebridge-v1-x64.dll\r\n' >"$scratch/game/segatools.ini"
game=$(windows_path "$scratch/game")
for rows in 25 15; do
    rm -f "$scratch/exit"
    tmux_ new-session -d -s "install$rows" -x 80 -y "$rows" \
        "cd '$scratch' && env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all SLIDEBRIDGE_SIM_VARIANT=1 \
'$root/scripts/wine-run' '$scratch/tool/$(basename "$tool")' --install '$game' --x86-dir '$(windows_path "$scratch/source")' \
--x64-dir '$dist'; echo \$? > '$scratch/exit'; sleep 600"
    view_rows() { tmux_ capture-pane -p -t "install$rows"; }
    next_shown() { view_rows | grep -q "^next     Fix this, then run slidebridge-check --install"; }
    wait_until 300 "80x$rows: no next step for the failed install" next_shown
    capture=$(view_rows)
    echo "a failed install in 80x$rows:"
    printf '%s\n' "$capture"
    printf '%s\n' "$capture" | head -n 2 | grep -q "^slidebridge-check " || miss "80x$rows: the title is not on screen"
    [ "$(printf '%s\n' "$capture" | grep -c '^         ! \|^status   ! ')" -eq 1 ] || miss "80x$rows: not one problem"
    printf '%s\n' "$capture" | grep -q "^status   ! slidebridge-v1-x64.dll in" || miss "80x$rows: no status row"
    # The whole next step, to its last word.
    printf '%s' "$capture" | tr -d '\n ' | grep -q "next.*--install.*again\.$" || miss "80x$rows: the next step is cut"
    tmux_ send-keys -t "install$rows" q
    wait_until 150 "80x$rows: no line asking for a key after q" \
        sh -c "tmux -L '$tmux_socket' -f /dev/null capture-pane -p -t install$rows | grep -q '^Press any key'"
    tmux_ send-keys -t "install$rows" Space
    wait_until 150 "80x$rows: the tool did not end after q" test -f "$scratch/exit"
done

[ "$missed" -eq 0 ] || fail "$missed check(s) failed"
echo "PASS"
