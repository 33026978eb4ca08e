#!/bin/sh
# What slidebridge-check leaves behind for the game. First the controller:
# the x86 DLL cannot let go of it, so once the check has ended (q, Ctrl+C,
# or the end of --once) and the window waits for a key, a game started then
# must be able to open it. The simulated controller is one device for every
# process here (SLIDEBRIDGE_SIM_HOLD_FILE), so a second check stands in for
# that game: while the first one runs it finds the controller held, and
# once the window waits it must open it. Then the simulated controller
# itself: the title says that it is one, and it never reaches a game's
# folder: no "Copy" of it, no --install of it, no "ready" with it.
# Extra argument: a scratch folder.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-hold
rm -rf "$scratch"
mkdir -p "$scratch/game" "$scratch/installed"

sim=$(windows_path "$sim_dir")
dist=$(windows_path "$dist_dir")
hold="$(windows_path "$scratch")\\controller"
export SLIDEBRIDGE_SIM=player SLIDEBRIDGE_SIM_VARIANT=1 SLIDEBRIDGE_SIM_HOLD_FILE="$hold"
use_tmux slidebridge-check-hold

# A failed expectation is counted and the next one still runs.
failures=0
bad() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}
screen() { tmux_ capture-pane -p -t view; }
screen_matches() { screen | grep -q "$1"; }
both_sides_started() {
    screen_matches "lights): slidebridge-v1-x86.dll started" && screen_matches "coins): slidebridge-v1-x64.dll started"
}
waits_for_key() { screen_matches "^Press any key to close this window.$"; }

# start_window ARGS...: the tool in a fresh window of its own console, as
# when started by double-click, with these options before the DLLs' folders.
start_window() {
    rm -f "$scratch/exit"
    tmux_ new-session -d -s view -x 100 -y 32 \
        "cd '$scratch' && env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all SLIDEBRIDGE_SIM=player SLIDEBRIDGE_SIM_VARIANT=1 \
SLIDEBRIDGE_SIM_HOLD_FILE='$hold' '$root/scripts/wine-run' '$tool' $* --x86-dir '$sim' --x64-dir '$dist'; \
echo \$? > '$scratch/exit'; sleep 600"
}

# second_check: a plain check in a process of its own, as the game would
# open the controller now; its snapshot in $snapshot, its exit in $status.
second_check() {
    status=0
    snapshot=$(wine_run "$tool" --once --seconds 1 --x86-dir "$sim" --x64-dir "$dist") || status=$?
}

# after_the_check WHAT STATUS: the window waits for a key; the controller is
# free then; a key ends the tool with STATUS.
after_the_check() {
    wait_until 300 "no line asking for a key after $1" waits_for_key
    [ ! -f "$scratch/exit" ] || fail "the tool did not wait for a key after $1"
    echo "the window after $1:"
    screen | tail -n 4
    second_check
    if [ "$status" -ne 0 ] || [ "$(row status)" != ok ]; then
        printf '%s\n' "$snapshot"
        bad "after $1 the window waits for a key and the controller is still held: a second check got exit status $status"
    fi
    tmux_ send-keys -t view Space
    wait_until 150 "the tool did not end after $1" test -f "$scratch/exit"
    [ "$(cat "$scratch/exit")" = "$2" ] || bad "exit status $(cat "$scratch/exit") after $1 (want $2)"
    tmux_ kill-session -t view
}

# The live view holds the controller while it runs: the second check finds
# it held, which shows that the simulated controller keeps it for one
# process. The title says that the controller is the simulated one.
start_window --demo-coins
wait_until 300 "the live view did not come up" both_sides_started
# The title may wrap: its first rows as one line.
screen | head -n 4 | tr '\n' ' ' | grep -q "^ *slidebridge-check .*simulated controller" ||
    { screen | head -n 4; bad "the live view's title does not say that the controller is simulated"; }
second_check
if [ "$status" -ne 1 ] || ! printf '%s\n' "$snapshot" | grep -Fq "The controller is held by another program." ||
    ! printf '%s\n' "$snapshot" | grep -Fq "(libusb_open: Access)"; then
    printf '%s\n' "$snapshot"
    fail "while the live view runs, a second check does not find the controller held (exit status $status)"
fi
tmux_ send-keys -t view q
after_the_check q 0

start_window --demo-coins
wait_until 300 "the live view did not come up for Ctrl+C" both_sides_started
tmux_ send-keys -t view C-c
after_the_check Ctrl+C 0

start_window --once --seconds 1
after_the_check --once 0

# scripts/run's plain run: the snapshot is ok, as the check of the DLLs
# is, but its title says the controller is the simulated one, and the next
# step offers none of its files for a game.
status=0
snapshot=$(wine_run "$tool" --demo-coins --snapshots 1 --seconds 1 --x86-dir "$sim" --x64-dir "$dist") || status=$?
printf '%s\n' "$snapshot" | head -n 1 | grep -q "^== slidebridge-check .*: variant 1 (detected), simulated controller, watched " ||
    bad "the plain title does not say that the controller is simulated: $(printf '%s\n' "$snapshot" | head -n 1)"
[ "$status" -eq 0 ] && [ "$(row status)" = ok ] || bad "scripts/run's check: exit status $status, status '$(row status)'"
case $(row next) in
*"simulated controller"*) ;;
*) bad "the next step does not say that the controller is simulated: '$(row next)'" ;;
esac
case $(row next) in
*Copy* | *"from $sim"*) bad "the next step offers the simulator's files for a game: '$(row next)'" ;;
esac
echo "scripts/run's check:"
printf '%s\n' "$snapshot" | grep -e '^==' -e '^status' -e '^next'

# --install from the simulator's folder copies nothing.
printf '[io3]\r\ntest=0x31\r\n' >"$scratch/installed/segatools.ini"
installed=$(windows_path "$scratch/installed")
status=0
snapshot=$(wine_run "$tool" --once --seconds 1 --install "$installed" --x86-dir "$sim" --x64-dir "$dist") || status=$?
echo "--install from the simulator's folder:"
printf '%s\n' "$snapshot"
[ "$status" -eq 1 ] && [ "$(row status)" = FAILED ] || bad "--install of the simulator: exit status $status, status '$(row status)'"
[ "$(ls "$scratch/installed")" = segatools.ini ] || bad "--install copied the simulator's files: $(ls "$scratch/installed" | paste -sd ' ')"
printf '%s\n' "$snapshot" | grep -q " is ready: " && bad "--install of the simulator says ready"
row problem | grep -q "simulated controller" || bad "--install of the simulator: the problem is '$(row problem)'"

# A game's folder with the simulator's libusb-1.0.dll is not ready.
cp "$sim_dir/slidebridge-v1-x86.dll" "$sim_dir/libusb-1.0.dll" "$dist_dir/slidebridge-v1-x64.dll" "$scratch/game/"
printf '[io3]\r\ntest=0x31\r\n' >"$scratch/game/segatools.ini"
status=0
# The tool as unpacked, with its 64-bit helper beside it.
snapshot=$(wine_run "$dist_dir/$(basename "$tool")" --once --seconds 1 --game "$(windows_path "$scratch/game")") ||
    status=$?
echo "--game of a folder with the simulator's libusb-1.0.dll:"
printf '%s\n' "$snapshot"
[ "$status" -eq 1 ] && [ "$(row status)" = FAILED ] || bad "--game with the simulator: exit status $status, status '$(row status)'"
printf '%s\n' "$snapshot" | grep -q " is ready: " && bad "--game with the simulator says ready"
row problem | grep -q "simulated controller" || bad "--game with the simulator: the problem is '$(row problem)'"

[ "$failures" -eq 0 ] || fail "$failures expectation(s) failed"
echo "PASS"
