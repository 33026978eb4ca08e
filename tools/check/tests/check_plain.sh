#!/bin/sh
# slidebridge-check --once against the simulated controller's scripted
# player (SLIDEBRIDGE_SIM=player): one touched cell walks from cell 0 to 31
# every 1.6 s, the six air beams break in turn every 2 s, test and service are
# pressed once every 4 s, and --demo-coins taps the coin key every second.
# Then the inputs that are on for a single report (SLIDEBRIDGE_SIM=blinks).
# The snapshot must show all of it, in the host's cell order and with the
# variant's pressure, through both DLLs, and the tool must exit 0. No
# --variant: the tool tells the variant from the controller's report length
# and loads that pair of DLLs by itself.
# Extra arguments: the variant, and the player_cell program, which tells
# what the player's touch shows in it.
set -eu
. "$(dirname "$0")/check_lib.sh"
variant=$1
pressure=$(wine_run "$2" "$variant" | tr -d '\r')
[ -n "$pressure" ] || fail "player_cell knows no variant $variant"
length=$(variant_report_length "$variant")
[ -n "$length" ] || fail "variant $variant is not in the variant list"

export SLIDEBRIDGE_SIM=player SLIDEBRIDGE_SIM_VARIANT="$variant"
status=0
snapshot=$(wine_run "$tool" --once --seconds 4.5 --demo-coins=1 --led-test \
    --x86-dir "$(windows_path "$sim_dir")" --x64-dir "$(windows_path "$dist_dir")") || status=$?
printf '%s\n' "$snapshot"
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(row status)" = ok ] || fail "status is not ok"
printf '%s\n' "$snapshot" | head -n 1 | grep -q ": variant $variant (detected), " || fail "variant not detected"
[ "$(row controller)" = "variant $variant ($length-byte reports)" ] || fail "controller row"
# The DLLs' versions come from their version resources. The simulated
# libusb names the release it stands for.
row versions | grep -Eq "^check $version_form, x86 DLL $version_form, x64 DLL $version_form, libusb 1.0.26.11724$" ||
    fail "versions row '$(row versions)'"
row "32-bit side" | grep -q "^the game's 32-bit process (slider, lights): slidebridge-v$variant-x86.dll started, in .*  (api 0102, slider_init ok)$" ||
    fail "32-bit side"
row "64-bit side" | grep -q "^the game's 64-bit process (air, buttons, coins): slidebridge-v$variant-x64.dll started, in .*  (api 0102, jvs_init ok)$" ||
    fail "64-bit side"

# The player touches one cell at a time: the newest touch is the one held
# now, at its place in the slider row, with the variant's pressure.
last=$(check_walk "$(row "touch order")")
[ "$(row "touch order" | wc -w)" -eq 8 ] || fail "touch order should list 8 cells"
row touched | grep -Eq "(^| )$last:$pressure( |$)" || fail "cell $last is not touched with $pressure"
slider=$(row slider)
[ "$(printf '%s' "$slider" | cut -c $((2 * last + 1))-$((2 * last + 2)))" = "##" ] ||
    fail "cell $last is not drawn at its place in '$slider'"
[ "$(row "cells seen")" = "32 of 32: 0-31" ] || fail "not every cell was seen"

[ "$(row "air seen")" = "1 2 3 4 5 6" ] || fail "not every air beam was seen"
row test | grep -Eq "^(on|off) \(pressed during the [0-9.]* s watched\)$" || fail "test was not seen: '$(row test)'"
row service | grep -Eq "^(on|off) \(pressed during the [0-9.]* s watched\)$" || fail "service was not seen: '$(row service)'"
row rates | grep -q "(slider callbacks: several hundred to 1000/s is normal; the air and button reads are the game's JVS polls, 10/s here)$" || fail "rates row '$(row rates)'"

# Each tap counts once.
coins=$(row coins)
added=$(coins_added "$coins")
sent=$(coins_sent "$coins")
[ -n "$added" ] && [ -n "$sent" ] && [ "$sent" -ge 3 ] || fail "coins row '$coins'"
[ "$added" -eq "$sent" ] || fail "$sent coin taps counted as $added coins"

row LEDs | grep -q "^LED test done: the controller took every packet" || fail "the LED test did not finish"
row "LED question" | grep -q "^Did a white light walk along the slider, then both side boards light up" ||
    fail "the LED test does not ask what the player saw"
row log | grep -q ", 0 errors" || fail "the library wrote error records"
printf '%s\n' "$snapshot" | grep -q '^  \[x86\] INFO slidebridge -> Input thread started$' ||
    fail "the x86 DLL's info record was not captured"

# Short presses (SLIDEBRIDGE_SIM=blinks): each beam, test and service is on
# for a single report now and then, every one 7 or 8 times a second. The
# 64-bit side reads only 10 times a second, so the window sees them all only
# by looking at every report. A busy machine can make the slider thread miss
# a report now and then: the check is run again, a few times at most, until
# one window saw every input.
# No touch comes, so the check's status is not ok: its exit status is not
# looked at.
blink_window() {
    snapshot=$(SLIDEBRIDGE_SIM=blinks wine_run "$tool" --once --seconds 1.5 \
        --x86-dir "$(windows_path "$sim_dir")" --x64-dir "$(windows_path "$dist_dir")") || true
}
blinks=0
until blink_window && [ "$(row "air seen")" = "1 2 3 4 5 6" ] && row test | grep -q "(pressed during" &&
    row service | grep -q "(pressed during"; do
    blinks=$((blinks + 1))
    [ "$blinks" -lt 5 ] || fail "inputs on for one report were not all seen: air seen '$(row "air seen")', test '$(row test)', service '$(row service)'"
done
echo "PASS"
