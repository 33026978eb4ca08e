#!/bin/sh
# The live view in a real terminal. tmux runs slidebridge-check under Wine
# against the simulated controller's scripted player; the test reads the
# screen with capture-pane and checks that the touched cell appears in the
# right place: listed with the variant-1 pressure FF, marked at its column in
# the pressure and slider rows, and newest in a touch order that follows the
# player's walk (cells 0, 1, 2, ... in the host's order). Then l starts the
# LED test, r writes the report file, a window too narrow for the view shows
# one line asking to widen it, and q (in a second run Ctrl-C) ends the tool
# cleanly: exit status 0, the terminal back on its normal screen with the
# final snapshot printed there. Extra argument: a scratch folder.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-live
rm -rf "$scratch"
mkdir -p "$scratch"
command -v tmux >/dev/null || fail "tmux is not installed (scripts/setup installs it)"

sim=$(windows_path "$sim_dir")
dist=$(windows_path "$dist_dir")
socket="slidebridge-check-test-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true' EXIT

# The block file an earlier run left behind. Without it every view starts
# from a zeroed block, so the touch order holds only the player's walk.
temp=$(wine_run cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
[ -n "$temp" ] || fail "no %TEMP% in the Wine prefix"
block_file="$(wine_run winepath -u "$temp" 2>/dev/null)/slidebridge/fcfe5b1100568d65af167d81acbed71d"

# start_view [COLUMNS]: the tool in a fresh window, 100 columns by default.
start_view() {
    rm -f "$scratch/exit" "$block_file"
    tmux_ new-session -d -s view -x "${1:-100}" -y 32 \
        "cd '$scratch' && env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all SLIDEBRIDGE_SIM=player \
SLIDEBRIDGE_SIM_VARIANT=1 ${view_env:-} '$root/scripts/wine-run' '$tool' --demo-coins --x86-dir '$sim' --x64-dir '$dist'; \
echo \$? > '$scratch/exit'; echo 'view ended'; sleep 600"
    tries=0
    until [ -n "${1:-}" ] || { screen | grep -q "slider_init ok" && screen | grep -q "jvs_init ok"; }; do
        tries=$((tries + 1))
        [ "$tries" -lt 300 ] || { screen; fail "the live view did not come up"; }
        sleep 0.1
    done
}

screen() { tmux_ capture-pane -p -t view; }

# Row of the captured screen that begins with the label.
screen_row() { printf '%s\n' "$capture" | grep "^$1" | head -n 1; }

# One capture is consistent when exactly one cell is touched and every row
# agrees on it. Prints that cell, or nothing.
touched_cell() {
    pressure=$(screen_row "pressure ")
    touched=$(screen_row "touched ")
    order=$(screen_row "order ")
    slider=$(screen_row "slider ")
    cells=""
    cell=0
    while [ "$cell" -lt 32 ]; do
        digit=$(printf '%s' "$pressure" | cut -c $((10 + 2 * cell)))
        [ "$digit" = "." ] || cells="$cells $cell"
        cell=$((cell + 1))
    done
    set -- $cells
    [ "$#" -eq 1 ] || return 0
    cell=$1
    [ "$touched" = "touched  $cell:FF" ] || return 0
    # A full order row, label and eight touches.
    [ "$(printf '%s' "$order" | wc -w)" -eq 9 ] || return 0
    [ "$(printf '%s' "$order" | awk '{ print $NF }')" = "$cell" ] || return 0
    printf '%s\n' "$slider" | LC_ALL=C.UTF-8 grep -Eq "^slider   (..){$cell}██" || return 0
    printf '%s\n' "$order" | sed 's/^order *//' > "$scratch/order"
    echo "$cell"
}

wait_for_exit() {
    tries=0
    until [ -f "$scratch/exit" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 150 ] || { screen; fail "the tool did not end after $1"; }
        sleep 0.1
    done
    [ "$(cat "$scratch/exit")" = 0 ] || fail "exit status $(cat "$scratch/exit") after $1"
    sleep 0.3
    [ "$(tmux_ display -p -t view '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after $1"
    # With the lines that scrolled off.
    capture=$(tmux_ capture-pane -p -S -60 -t view)
    printf '%s\n' "$capture" | grep -q "^view ended" || fail "no shell output after $1"
    ! printf '%s\n' "$capture" | grep -q "q quits, l LED test, r report" || fail "the view is left on screen after $1"
    # The console breaks lines at the window's width, at a space where it
    # can: read the screen as one text without line ends and spaces.
    joined=$(printf '%s' "$capture" | tr -d '\n ')
    printf '%s' "$joined" | grep -q "=slidebridge-check.*snapshot1of1:variant1(detected)" ||
        { printf "%s\n" "$capture" >&2; fail "no final snapshot on the normal screen after $1"; }
    printf '%s' "$joined" | grep -q "statusok" || fail "the final snapshot is not ok after $1"
    tmux_ kill-session -t view
}

start_view
[ "$(tmux_ display -p -t view '#{alternate_on}')" = 1 ] || fail "the live view is not on the alternate screen"
consistent=0
seen=""
tries=0
while [ "$consistent" -lt 4 ] && [ "$tries" -lt 60 ]; do
    tries=$((tries + 1))
    capture=$(screen)
    cell=$(touched_cell)
    if [ -n "$cell" ]; then
        check_walk "$(cat "$scratch/order")" >/dev/null
        air=$(screen_row "air ")
        [ "$(printf '%s' "$air" | grep -o '██' | wc -l)" -le 1 ] || fail "more than one beam broken: $air"
        consistent=$((consistent + 1))
        case " $seen " in *" $cell "*) ;; *) seen="$seen $cell" ;; esac
        [ "$consistent" -eq 1 ] && printf '%s\n' "$capture" > "$scratch/screen.txt"
    fi
    sleep 0.15
done
[ "$consistent" -ge 4 ] || { printf '%s\n' "$capture"; fail "only $consistent consistent screens in $tries"; }
[ "$(echo $seen | wc -w)" -ge 2 ] || fail "the touch did not move: cells$seen"
echo "touched cells read from the screen:$seen"
cat "$scratch/screen.txt"

# key_shows KEY PATTERN WHAT: after the key, a screen line matches within 5 s.
key_shows() {
    tmux_ send-keys -t view "$1"
    tries=0
    until screen | grep -q "$2"; do
        tries=$((tries + 1))
        [ "$tries" -lt 50 ] || { screen; fail "$1 did not $3"; }
        sleep 0.1
    done
}

key_shows l "^LEDs     LED test" "start the LED test"
key_shows r "^report   report written to " "write the report"
tr -d '\r' <"$scratch/slidebridge-check-report.txt" | grep -q "^  result        variant 1 (11-byte reports)$" ||
    fail "the report file lacks the probe's result"

tmux_ send-keys -t view q
wait_for_exit q

start_view
tmux_ send-keys -t view C-c
wait_for_exit Ctrl-C

# No controller: the view waits and probes again; plugged in, it carries on
# by itself and loads the DLLs of the variant it then finds.
plugged="$scratch/plugged"
rm -f "$plugged"
view_env="SLIDEBRIDGE_SIM_ATTACH_FILE='$(windows_path "$scratch")\\plugged'"
start_view 100 
until_screen() {
    tries=0
    until screen | grep -q "$1"; do
        tries=$((tries + 1))
        [ "$tries" -lt 150 ] || { screen; fail "$2"; }
        sleep 0.1
    done
}
until_screen "^status   ! No controller is attached. Plug the controller in" "no controller is not said"
until_screen "next: Waiting for the controller: slidebridge-check looks again every second" "the view does not wait"
screen | grep -q "^x86      loads once the controller is usable" || { screen; fail "a DLL was loaded while waiting"; }
screen > "$scratch/waiting.txt"
: >"$plugged"
until_screen "slider_init ok" "the view did not carry on once the controller was plugged in"
until_screen "jvs_init ok" "the JVS side did not start once the controller was plugged in"
until_screen "^USB      variant 1 (11-byte reports)" "the plugged-in controller's variant is not shown"
screen | grep -q "No controller is attached" && { screen; fail "the problem stays after the controller came"; }
echo "waiting, then plugged in:"
cat "$scratch/waiting.txt"
screen
tmux_ send-keys -t view q
wait_for_exit "q after plugging in"

# The wrong driver: the view waits too; q ends it with the problem said on
# the normal screen, and exit status 1.
view_env="SLIDEBRIDGE_SIM_OPEN=-12"
start_view 100
until_screen "next: Waiting for the controller" "the view does not wait on the wrong driver"
screen | grep -q "Windows gave it a driver that libusb cannot use" || { screen; fail "the wrong driver is not said"; }
screen
tmux_ send-keys -t view q
tries=0
until [ -f "$scratch/exit" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 150 ] || { screen; fail "the tool did not end while waiting"; }
    sleep 0.1
done
[ "$(cat "$scratch/exit")" = 1 ] || fail "exit status $(cat "$scratch/exit") after q while waiting"
sleep 0.3
joined=$(tmux_ capture-pane -p -S -60 -t view | tr -d '\n ')
printf '%s' "$joined" | grep -q "statusFAILED" || fail "no FAILED status on the normal screen after q while waiting"
tmux_ kill-session -t view
view_env=""

start_view 60
tries=0
until [ "$(screen | grep -c .)" -eq 1 ] && screen | grep -q "^Widen this window to 75 columns (now 60)."; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { screen; fail "a 60-column window does not ask to be widened"; }
    sleep 0.1
done
sleep 2  # both sides seen working, so the final status is ok
tmux_ send-keys -t view q
wait_for_exit "q in a narrow window"
echo "PASS"
