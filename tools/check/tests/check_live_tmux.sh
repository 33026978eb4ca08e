#!/bin/sh
# The live view in a real terminal. tmux runs slidebridge-check under Wine
# against the simulated controller's scripted player; the test reads the
# screen with capture-pane and checks that the touched cell appears in the
# right place: listed with the variant-1 pressure 255, marked at its column in
# the pressure and slider rows, and newest in a touch order that follows the
# player's walk (cells 0, 1, 2, ... in the host's order). Then l starts the
# LED test, r writes the report file, keys pressed together each count, a
# window too narrow for the view shows
# one line asking to widen it, and q (in a second run Ctrl-C) ends the tool
# cleanly: exit status 0, the terminal back on its normal screen with the
# final snapshot printed there, and, since the tool is the only process of
# its console (as when started by double-click), a line asking for a key
# before the window may close. Without a controller, or on the wrong
# driver, the view waits and probes again, and carries on by itself once the
# controller is plugged in. A 15-row window without a controller keeps the
# verdict whole; an 80-column one wraps long lines under their value; a
# window resized while the view runs is followed.
# Extra argument: a scratch folder.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-live
rm -rf "$scratch"
mkdir -p "$scratch"

sim=$(windows_path "$sim_dir")
dist=$(windows_path "$dist_dir")
use_tmux slidebridge-check-test

# The block file an earlier run left behind. Without it every view starts
# from a zeroed block, so the touch order holds only the player's walk.
temp=$(wine_run cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
[ -n "$temp" ] || fail "no %TEMP% in the Wine prefix"
block_file="$(wine_run winepath -u "$temp" 2>/dev/null)/slidebridge/fcfe5b1100568d65af167d81acbed71d"

# A wait that fails shows the screen.
show_state() { screen; }
screen_matches() { screen | grep -q "$1"; }
both_sides_started() {
    screen_matches "lights): slidebridge-v1-x86.dll started" && screen_matches "coins): slidebridge-v1-x64.dll started"
}

# start_view [COLUMNS [ROWS [SETTINGS]]]: the tool in a fresh window, 100
# columns by 32 rows by default; SETTINGS are more environment variables.
# With no COLUMNS it waits until both DLLs have started.
start_view() {
    rm -f "$scratch/exit" "$block_file"
    tmux_ new-session -d -s view -x "${1:-100}" -y "${2:-32}" \
        "cd '$scratch' && env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all SLIDEBRIDGE_SIM=player \
SLIDEBRIDGE_SIM_VARIANT=1 ${3:-} '$root/scripts/wine-run' '$tool' --demo-coins --x86-dir '$sim' --x64-dir '$dist'; \
echo \$? > '$scratch/exit'; echo 'view ended'; sleep 600"
    [ -n "${1:-}" ] || wait_until 300 "the live view did not come up" both_sides_started
}

screen() { tmux_ capture-pane -p -t view; }
shell_output_shown() {
    capture=$(tmux_ capture-pane -p -S -60 -t view)
    printf '%s\n' "$capture" | grep -q "^view ended"
}
screen_lacks() { ! screen_matches "$1"; }
normal_screen() { [ "$(tmux_ display -p -t view '#{alternate_on}')" = 0 ]; }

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
    [ "$touched" = "touched  $cell:255" ] || return 0
    # A full order row, label and eight touches.
    [ "$(printf '%s' "$order" | wc -w)" -eq 9 ] || return 0
    [ "$(printf '%s' "$order" | awk '{ print $NF }')" = "$cell" ] || return 0
    printf '%s\n' "$slider" | LC_ALL=C.UTF-8 grep -Eq "^slider   (..){$cell}██" || return 0
    printf '%s\n' "$order" | sed 's/^order *//' > "$scratch/order"
    echo "$cell"
}

# wait_for_exit WHAT [STATUS [VARIANT [WIDENED]]]: after the key that ends
# the view; VARIANT is how the final snapshot names the variant, without
# spaces. WIDENED: the window was widened while the view ran, and tmux then
# keeps rows of the alternate screen above the normal one (as it does for
# any Unix program), so the view's rows are not looked for there.
wait_for_exit() {
    wait_until 150 "no line asking for a key after $1" screen_matches "^Press any key to close this window.$"
    [ ! -f "$scratch/exit" ] || fail "the tool did not wait for a key after $1"
    tmux_ send-keys -t view Space
    wait_until 150 "the tool did not end after $1" test -f "$scratch/exit"
    [ "$(cat "$scratch/exit")" = "${2:-0}" ] || fail "exit status $(cat "$scratch/exit") after $1"
    wait_until 30 "still on the alternate screen after $1" normal_screen
    # With the lines that scrolled off. The shell writes its line after the
    # exit file.
    wait_until 50 "no shell output after $1" shell_output_shown
    [ -n "${4:-}" ] || ! printf '%s\n' "$capture" | grep -q "q quits, l LED test, r report" ||
        fail "the view is left on screen after $1"
    # The console breaks lines at the window's width, at a space where it
    # can: read the screen as one text without line ends and spaces.
    joined=$(printf '%s' "$capture" | tr -d '\n ')
    printf '%s' "$joined" | grep -q "=slidebridge-check.*snapshot1of1:${3:-variant1(detected)}" ||
        { printf "%s\n" "$capture" >&2; fail "no final snapshot on the normal screen after $1"; }
    [ "${2:-0}" != 0 ] || printf '%s' "$joined" | grep -q "statusok" || fail "the final snapshot is not ok after $1"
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
# The tally a player needs to try every cell, as the plain snapshot has it.
grep -q "^         cells seen [0-9]* of 32: " "$scratch/screen.txt" || fail "the live view has no cells seen tally"
echo "touched cells read from the screen:$seen"
cat "$scratch/screen.txt"

# key_shows KEY PATTERN WHAT: after the key, a screen line matches within 5 s.
key_shows() {
    tmux_ send-keys -t view "$1"
    wait_until 50 "$1 did not $3" screen_matches "$2"
}

key_shows l "^LEDs     LED test" "start the LED test"
key_shows r "^report   report written to" "write the report"
tr -d '\r' <"$scratch/slidebridge-check-report.txt" | grep -q "^  result        variant 1 (11-byte reports)$" ||
    fail "the report file lacks the probe's result"

tmux_ send-keys -t view q
wait_for_exit q

start_view
tmux_ send-keys -t view C-c
wait_for_exit Ctrl-C

# Keys pressed together each count, in order: l and r in one burst start
# the LED test and write the report; r and q write the report, then quit.
start_view
rm -f "$scratch/slidebridge-check-report.txt"
tmux_ send-keys -t view l r
wait_until 50 "l of the burst l r did not start the LED test" screen_matches "^LEDs     LED test"
wait_until 50 "r of the burst l r did not write the report" screen_matches "^report   report written to"
[ -f "$scratch/slidebridge-check-report.txt" ] || fail "no report after the burst l r"
rm -f "$scratch/slidebridge-check-report.txt"
tmux_ send-keys -t view r q
wait_for_exit "the burst r q"
[ -f "$scratch/slidebridge-check-report.txt" ] || fail "the burst r q quit without writing the report"

# The lines of the view a small window must not lose, as the plain mode
# writes them.
plain_row() {
    env ${2:-} "$root/scripts/wine-run" "$tool" --once --seconds 0.5 --x86-dir "$sim" --x64-dir "$dist" | tr -d '\r' |
        sed -n "s/^$1  *//p" | head -n 1
}
# The row of $capture that starts with PATTERN and the rows that continue it
# (indented, not a new problem), as one text without spaces.
joined_line() {
    printf '%s\n' "$capture" | awk -v start="$1" '
        found && /^         ( |[^!])/ { sub(/^ +/, ""); text = text $0; next }
        found { exit }
        $0 ~ start { found = 1; sub(start, ""); text = $0 }
        END { gsub(/ /, "", text); print text }'
}
no_space() { printf '%s' "$1" | tr -d ' '; }
# wait_screen PATTERN WHAT: until a row of the screen matches.
wait_screen() { wait_until 150 "$2" screen_matches "$1"; }
# No controller: the view waits and probes again; plugged in, it carries on
# by itself and loads the DLLs of the variant it then finds.
plugged="$scratch/plugged"
rm -f "$plugged"
start_view 100 32 "SLIDEBRIDGE_SIM_ATTACH_FILE='$(windows_path "$scratch")\\plugged'"
wait_screen "^status   ! No controller is attached. Plug the controller in" "no controller is not said"
wait_screen "^next     Waiting for the controller: slidebridge-check looks again every second" "the view does not wait"
wait_screen "^32-bit   process (slider, lights): its DLL loads once the controller is usable" "a DLL was loaded while waiting"
screen > "$scratch/waiting.txt"
: >"$plugged"
wait_screen "lights): slidebridge-v1-x86.dll started" "the view did not carry on once the controller was plugged in"
wait_screen "coins): slidebridge-v1-x64.dll started" "the 64-bit side did not start once the controller was plugged in"
wait_screen "^USB      variant 1 (11-byte reports)" "the plugged-in controller's variant is not shown"
wait_until 150 "the problem stays after the controller came" screen_lacks "No controller is attached"
echo "waiting, then plugged in:"
cat "$scratch/waiting.txt"
screen
tmux_ send-keys -t view q
wait_for_exit "q after plugging in"

# The wrong driver: the view waits too; q ends it with the problem said on
# the normal screen, and exit status 1.
start_view 100 32 SLIDEBRIDGE_SIM_OPEN=-12
wait_screen "^next     Waiting for the controller" "the view does not wait on the wrong driver"
wait_screen "Windows gave it a driver that libusb cannot use" "the wrong driver is not said"
screen
tmux_ send-keys -t view q
wait_for_exit "q while waiting" 1 "variantnotdetectedyet"
printf '%s' "$joined" | grep -q "statusFAILED" || fail "no FAILED status on the normal screen after q while waiting"

# Rows wider than $1 columns (a character counts one column).
wide_rows() { printf '%s\n' "$capture" | LC_ALL=C.UTF-8 sed 's/[^ -~]/x/g' | awk -v most="$1" 'length($0) > most'; }

# 15 rows, no controller: the status and the whole problem stay; detail goes.
problem=$(plain_row problem SLIDEBRIDGE_SIM_ATTACHED=0)
[ -n "$problem" ] || fail "no problem in a plain run without a controller"
start_view 80 15 SLIDEBRIDGE_SIM_ATTACHED=0
wait_screen "^status   ! No controller is attached" "a 15-row window shows no problem without a controller"
# The rows that continue the status may come a moment after its first.
problem_whole() {
    capture=$(screen)
    [ "$(joined_line "^status   ! ")" = "$(no_space "$problem")" ]
}
wait_until 50 "the problem is not whole in 15 rows" problem_whole
echo "a 15-row window without a controller:"
printf '%s\n' "$capture"
printf '%s\n' "$capture" | grep -q "^slidebridge-check " || fail "the title went in 15 rows"
[ -z "$(wide_rows 77)" ] || fail "rows wider than the window less its spare columns: $(wide_rows 77)"
tmux_ send-keys -t view q
wait_for_exit "q in a 15-row window" 1 "variantnotdetectedyet"

# 80x15 with a working controller: what a player checks (the slider, the
# air beams, the buttons) stays before the set-up rows; the title fits in
# one row; a row that continues another never stays without it.
start_view 80 15
wait_screen "^status   ok" "the 80x15 view did not come up"
wait_screen "^         cells seen [0-9]* of 32: " "no cells seen tally in 80x15"
capture=$(screen)
echo "an 80x15 window with a working controller:"
printf '%s\n' "$capture"
for label in "cell " "slider " "touched " "air " "buttons "; do
    printf '%s\n' "$capture" | grep -q "^$label" || fail "80x15 drops the '$label' row"
done
printf '%s\n' "$capture" | grep -q "^slidebridge-check .*q quits, l LED test, r report$" || fail "the title is not one row"
! printf '%s\n' "$capture" | grep -q "^         air and buttons" || printf '%s\n' "$capture" | grep -q "^rates " ||
    fail "the second rates row stays without the first"
[ -z "$(wide_rows 77)" ] || fail "rows wider than the window less its spare columns: $(wide_rows 77)"
tmux_ send-keys -t view q
wait_for_exit "q in an 80x15 window"

# 80 columns: the versions, the LED result with its question and the report
# path wrap under their value instead of being cut.
versions=$(plain_row versions)
start_view 80 40
wait_screen "^status   ok" "the 80-column view did not come up"
key_shows l "^         .*help with the report\.$" "ask what the lights did"
key_shows r "^report   " "write the report"
report_whole() {
    capture=$(screen)
    [ "$(joined_line "^report   ")" = "$(no_space "reportwrittento $(windows_path "$scratch")\slidebridge-check-report.txt")" ]
}
wait_until 50 "the report path is not whole at 80 columns" report_whole
capture=$(screen)
echo "an 80-column window after l and r:"
printf '%s\n' "$capture"
[ -z "$(wide_rows 77)" ] || fail "rows wider than the window less its spare columns: $(wide_rows 77)"
[ "$(joined_line "^versions ")" = "$(no_space "$versions")" ] || fail "the versions line is not whole at 80 columns"
joined_line "^LEDs     " | grep -q "^LEDtestdone:.*Didawhitelightwalkalongtheslider.*askforhelpwiththereport.$" ||
    fail "the LED result or its question is not whole at 80 columns"
[ "$(joined_line "^report   ")" = "$(no_space "reportwrittento $(windows_path "$scratch")\slidebridge-check-report.txt")" ] ||
    fail "the report path is not whole at 80 columns: $(joined_line "^report   ")"
tmux_ send-keys -t view q
wait_for_exit "q at 80 columns"

# The 64-bit helper of this tree, running.
# (The text goes through the environment, so that no other command line holds it.)
helper_runs() {
    ps -eo args= | helper="$dist\\slidebridge-check-jvs.exe --variant 1 --dir $dist" \
        awk 'index($0, ENVIRON["helper"]) == 1 { found = 1 } END { exit !found }'
}

# Ctrl+C in a plain run, once the device side is up (its input thread has
# made the block file): the snapshot says it was interrupted, the report
# asked for is written, and the exit status is 1.
no_helper_runs() { ! helper_runs; }
wait_until 100 "the helper of an earlier view did not end" no_helper_runs
rm -f "$scratch/exit" "$scratch/plain.txt" "$scratch/interrupted.txt" "$block_file"
tmux_ new-session -d -s view -x 100 -y 20 \
    "cd '$scratch' && env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all SLIDEBRIDGE_SIM=player '$root/scripts/wine-run' \
'$tool' --snapshots 3 --seconds 60 --report interrupted.txt --x86-dir '$sim' --x64-dir '$dist' >'$scratch/plain.txt'; \
echo \$? > '$scratch/exit'; sleep 600"
wait_until 300 "the plain run's device side did not start" test -f "$block_file"
# Under Wine a Ctrl+C reaches every process of the terminal, and one that
# lands while the tool forks its 64-bit helper hangs that new process
# inside fork (its signal handler waits on a lock the fork still holds), so
# the tool's CreateProcess never returns: press only once the helper runs.
wait_until 300 "the plain run's 64-bit helper did not start" helper_runs
# Wine's console may not take a key yet right after the start: press again
# every 2 s until the run ends.
tries=0
until [ -f "$scratch/exit" ]; do
    [ $((tries % 20)) -ne 0 ] || tmux_ send-keys -t view C-c
    tries=$((tries + 1))
    [ "$tries" -lt 150 ] || { screen; ls -l "$scratch" "$block_file"; fail "Ctrl+C did not end the plain run"; }
    sleep 0.1
done
echo "an interrupted plain run:"
cat "$scratch/plain.txt"
[ "$(cat "$scratch/exit")" = 1 ] || fail "exit status $(cat "$scratch/exit") after an interrupted plain run"
snapshot=$(tr -d '\r' <"$scratch/plain.txt")
row interrupted | grep -q "^Ctrl+C or a closed window ended this snapshot after .* s, so the check did not reach a verdict$" ||
    fail "the plain run does not say it was interrupted"
[ "$(row status)" = interrupted ] || fail "status '$(row status)' after an interrupted plain run"
! grep -q "snapshot 2 of 3" "$scratch/plain.txt" || fail "the plain run went on after Ctrl+C"
grep -q "^report written to .*interrupted.txt" "$scratch/plain.txt" || fail "no report after Ctrl+C"
tr -d '\r' <"$scratch/interrupted.txt" | grep -q "^status        interrupted$" ||
    fail "the report's snapshot does not say it was interrupted"
tmux_ kill-session -t view

# The view follows the window within a frame, under Wine too (whose
# console keeps the size it started with: the tool asks the terminal). A
# window that shrinks from 25 rows to 15 keeps the title, the status and
# the next step on screen; one that starts too narrow and is widened shows
# the view instead of the line asking for room.
start_view 80 25
wait_screen "^status   ok" "the 80x25 view did not come up"
tmux_ resize-window -t view -x 80 -y 15
fits_15_rows() {
    capture=$(screen)
    printf '%s\n' "$capture" | grep -q "^slidebridge-check .*q quits, l LED test, r report$" &&
        printf '%s\n' "$capture" | grep -q "^status   ok" && printf '%s\n' "$capture" | grep -q "^next     " &&
        ! printf '%s\n' "$capture" | grep -q "^versions "
}
wait_until 50 "the view did not follow the window from 80x25 to 80x15" fits_15_rows
echo "80x25, then 80x15:"
printf '%s\n' "$capture"
[ -z "$(wide_rows 77)" ] || fail "rows wider than the window less its spare columns: $(wide_rows 77)"
tmux_ send-keys -t view q
wait_for_exit "q after 80x25 became 80x15"

start_view 70
wait_screen "^Widen this window to 77 columns (now 70).$" "a 70-column window does not ask to be widened"
tmux_ resize-window -t view -x 100 -y 32
wait_until 50 "the view did not follow the window from 70 to 100 columns" screen_matches "^status   ok"
wait_until 50 "the line asking for room stays in a window wide enough" screen_lacks "^Widen this window"
tmux_ send-keys -t view q
wait_for_exit "q after 70 columns became 100" 0 "variant1(detected)" widened

start_view 60
asks_to_widen() { [ "$(screen | grep -c .)" -eq 1 ] && screen_matches "^Widen this window to 77 columns (now 60)."; }
wait_until 100 "a 60-column window does not ask to be widened" asks_to_widen
# Both sides seen working before q, so that the final status is ok: the
# narrow window shows no status, so the report (r) tells when they are.
rm -f "$scratch/slidebridge-check-report.txt"
reported_ok() {
    [ $((tries % 5)) -ne 0 ] || tmux_ send-keys -t view r
    tr -d '\r' <"$scratch/slidebridge-check-report.txt" 2>/dev/null | grep -q "^status        ok$"
}
wait_until 150 "the narrow view's report never says ok" reported_ok
tmux_ send-keys -t view q
wait_for_exit "q in a narrow window"
echo "PASS"
