#!/bin/sh
# The probe: before it loads any DLL the tool opens the controller itself,
# tells why it cannot, or reads its report length and loads the variant that
# fits. One run against the simulated controller per outcome, each set up by
# the simulator's load-time environment; then the honesty checks that need
# Windows (LED test, hidden records, a 64-bit libusb, key names, an empty
# key value), the report file and --version. Extra argument: a scratch folder.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-probe
rm -rf "$scratch"
mkdir -p "$scratch/wrong-libusb" "$scratch/keys-c" "$scratch/keys-empty"
sim=$(windows_path "$sim_dir")
dist=$(windows_path "$dist_dir")
sides="--x86-dir $sim --x64-dir $dist"

# Probe outcomes. The x86 DLL's own record stays in the log beside the
# probe's sentence.
# No variant known: no pair of DLLs is the answer, and plain mode says to
# start again.
SLIDEBRIDGE_SIM_ATTACHED=0 check_case "absent" 1 \
    "problem       No controller is attached. Plug the controller in (no USB device with ID 1CCF 2333 among the 0 listed)." \
    "next          Fix this first, then start slidebridge-check again: once it can read the controller, it names the pair of DLLs the game needs." $sides
[ "$(row controller)" = "none attached (0 USB devices listed)" ] || fail "absent: controller row '$(row controller)'"
printf '%s\n' "$snapshot" | head -n 1 | grep -q ": variant not detected (the v1 DLLs are checked), " ||
    fail "absent: the first line names a variant"
SLIDEBRIDGE_SIM_ATTACHED=0 SLIDEBRIDGE_SIM_DEVICES="046D:C52B 8087:0024" check_case "absent, other devices" 1 \
    "(no USB device with ID 1CCF 2333 among the 2 listed)" \
    "controller    none attached (2 USB devices listed)" $sides
SLIDEBRIDGE_SIM_OPEN=-12 check_case "wrong driver" 1 \
    "problem       The controller is attached, but Windows gave it a driver that libusb cannot use. Install WinUSB for the device with USB ID 1CCF 2333 (players-guide.txt, \"Driver\"), then plug it in again (libusb_open: NotSupported)." \
    '[x86] ERROR slidebridge -> Could not initialize controller: "Device not found."' $sides
# The first controller in the list is the one the DLL would open, too.
SLIDEBRIDGE_SIM_DEVICES="046D:C52B 1CCF:2333:-5" check_case "wrong driver on the first of two" 1 \
    "then plug it in again (libusb_open: NotFound)." \
    "controller    attached, driver not usable by libusb (libusb_open: NotFound)" $sides
# Two controllers: the DLL opens the first listed, which the probe read.
SLIDEBRIDGE_SIM_DEVICES="1CCF:2333:0" SLIDEBRIDGE_SIM_VARIANT=2 check_case "two controllers" 0 \
    "hint          2 controllers with USB ID 1CCF 2333 are attached. The DLL opens the first one Windows lists, the one this check shows; unplug the others to be sure which one the game uses." \
    "status        ok" $sides
SLIDEBRIDGE_SIM_CLAIM=-6 check_case "busy" 1 \
    "problem       The controller is held by another program. Is the game or another slidebridge-check running? Close it, then start slidebridge-check again (libusb_claim_interface: Busy)." \
    "[x86] ERROR slidebridge -> Could not initialize controller: Busy" $sides
SLIDEBRIDGE_SIM_OPEN=-3 check_case "held, open refused" 1 \
    "held by another program" "(libusb_open: Access)" $sides
for variant in $(variants); do
    [ "$(variant_report_length "$variant")" -ne 20 ] || fail "variant $variant sends 20-byte reports: pick another length"
done
SLIDEBRIDGE_SIM_REPORT_LENGTH=20 check_case "unknown report length" 1 \
    "problem       The controller sends 20-byte reports: slidebridge knows $(known_report_lengths) only" \
    "variant not detected (the v1 DLLs are checked)" $sides
SLIDEBRIDGE_SIM_REPORT_LENGTH=100 check_case "report longer than 64 bytes" 1 \
    "controller    usable, but it sends reports longer than 64 bytes, which is none of the variants" \
    "next          Fix this first, then start slidebridge-check again: once it can read the controller, it names the pair of DLLs the game needs." $sides

# A forced variant against the detected one is a problem, both ways; the
# same variant forced is fine.
export SLIDEBRIDGE_SIM=player
SLIDEBRIDGE_SIM_VARIANT=2 check_case "forced v1 on a v2 controller" 1 \
    "problem       The controller speaks variant 2 (36-byte reports), but variant 1 was chosen with --variant: give the game slidebridge-v2-x86.dll and slidebridge-v2-x64.dll, and run slidebridge-check without --variant." \
    "slidebridge-v1-x86.dll started, in " --variant 1 $sides
SLIDEBRIDGE_SIM_VARIANT=1 check_case "forced v2 on a v1 controller" 1 \
    "The controller speaks variant 1 (11-byte reports), but variant 2 was chosen with --variant: give the game slidebridge-v1-x86.dll and slidebridge-v1-x64.dll" \
    "status        FAILED" --variant 2 $sides
SLIDEBRIDGE_SIM_VARIANT=2 check_case "forced v2 on a v2 controller" 0 \
    "status        ok" "variant 2 (--variant)" --variant 2 $sides

# The LED test says what it did: nothing without a controller, the failed
# packets when the controller refuses them.
SLIDEBRIDGE_SIM_ATTACHED=0 check_case "LED test without a controller" 1 \
    "LEDs          LED test: nothing was sent: the 32-bit side (slider, lights) did not open the controller" \
    "status        FAILED" --led-test $sides
# The whole test runs, and the lights end dark, however short the window.
check_case "LED test in a short window" 0 \
    "LEDs          LED test done: the controller took every packet" "LED question  Did a white light walk" \
    --led-test --seconds 0.5 $sides
# The test sends 32 slider packets (31 lights, then dark) and 4 board packets.
SLIDEBRIDGE_SIM_BULK=-7 check_case "LED test with refused packets" 1 \
    "LEDs          LED test done, but 36 LED packets failed (see the log): the lights may not have shown it all" \
    "[x86] ERROR slidebridge -> Could not write slider LED data: Timeout" --led-test --seconds 3 $sides
# With the error records hidden, refused packets cannot be counted, and
# nothing is ok that could have failed unseen.
SLIDEBRIDGE_LOG=off SLIDEBRIDGE_SIM_BULK=-7 check_case "LED test with records hidden" 1 \
    "LEDs          LED test done, but SLIDEBRIDGE_LOG hides the error records, so failed packets cannot be counted" \
    "status        not checked yet: failures, since SLIDEBRIDGE_LOG=off hides the library's error records" \
    --led-test --seconds 3 $sides

# Records hidden by SLIDEBRIDGE_LOG are named when something fails.
SLIDEBRIDGE_LOG=off SLIDEBRIDGE_SIM_ATTACHED=0 check_case "records hidden" 1 \
    "problem       SLIDEBRIDGE_LOG=off hides the library's error records, so their reasons are missing here. Start slidebridge-check again with SLIDEBRIDGE_LOG unset (in the console: set SLIDEBRIDGE_LOG=)." \
    "log           0 records, 0 errors  (SLIDEBRIDGE_LOG=off)" $sides

# A 64-bit DLL where the 32-bit libusb belongs: os error 193, named as such.
cp "$sim_dir/slidebridge-v1-x86.dll" "$scratch/wrong-libusb/"
cp "$dist_dir/slidebridge-v1-x64.dll" "$scratch/wrong-libusb/libusb-1.0.dll"
check_case "64-bit libusb" 1 \
    "problem       The libusb-1.0.dll beside slidebridge-v1-x86.dll is not a 32-bit DLL: replace it with the package's libusb-1.0.dll, which is the 32-bit one (os error 193)." \
    "controller    libusb-1.0.dll could not be loaded" \
    --x86-dir "$(windows_path "$scratch/wrong-libusb")" --x64-dir "$dist"

# Key codes with their names, read from .\segatools.ini of the current
# folder. Each case runs in a subshell in its folder; the subshell counts
# from 0, so that it fails only for its own case, and the case's failure is
# counted once, here. coin=C reads as 0, which is no key: the value is quoted as
# written, with the code to write instead. Codes 1 to 6 are the mouse
# buttons, which the DLL's key query sees: named, not flagged.
printf '[io3]\r\ncoin=C\r\n' >"$scratch/keys-c/segatools.ini"
(failures=0 && cd "$scratch/keys-c" && check_case "coin=C" 1 \
    "problem       The coin key can never work: coin=\"C\" in $(windows_path "$scratch/keys-c")\\segatools.ini reads as 0x00, which is no key on this keyboard. Key codes are numbers: for the key C write coin=0x43 (players-guide.txt, \"Keys\")." \
    "keys          test 0x31 1  service 0x32 2  coin 0x00 (no key!)" $sides
    [ "$(row ini)" = "$(windows_path "$scratch/keys-c")\\segatools.ini, section [io3]" ] ||
        { echo "FAIL coin=C: ini row '$(row ini)'" >&2; exit 1; }
    [ "$failures" -eq 0 ]) ||
    failures=$((failures + 1))
mkdir -p "$scratch/keys-mouse"
printf '[io3]\r\ntest=1\r\nservice=0x02\r\ncoin=6\r\n' >"$scratch/keys-mouse/segatools.ini"
(failures=0 && cd "$scratch/keys-mouse" && SLIDEBRIDGE_SIM_VARIANT=2 check_case "mouse buttons" 0 \
    "keys          test 0x01 left mouse button  service 0x02 right mouse button  coin 0x06 mouse button 5" \
    "hint          The test key is the left mouse button (code 0x01), which the game sees as well as a key. For the key 1 of the main keyboard write test=0x31 in" \
    $sides
    [ "$failures" -eq 0 ]) || failures=$((failures + 1))
printf '[io3]\r\ncoin=\r\n' >"$scratch/keys-empty/segatools.ini"
(failures=0 && cd "$scratch/keys-empty" && check_case "coin= (empty)" 0 \
    "keys          test 0x31 1  service 0x32 2  coin 0x33 3" \
    "status        ok" --seconds 3 --demo-coins=0.5 $sides
    coins=$(row coins)
    added=$(coins_added "$coins")
    sent=$(coins_sent "$coins")
    [ -n "$sent" ] && [ "$sent" -ge 2 ] && [ "$added" = "$sent" ] || {
        echo "FAIL coin= (empty): coins row '$coins'" >&2
        exit 1
    }
    [ "$failures" -eq 0 ]) || failures=$((failures + 1))

# Inputs an earlier run left in the shared input block are not this run's:
# the block holds touches, all six beams, test and service; the controller
# sends none of them.
temp=$(wine_run cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
block_folder="$(wine_run winepath -u "$temp" 2>/dev/null)/slidebridge"
mkdir -p "$block_folder"
printf '\000\000\000\374\377\377\377\377\377\000\000' >"$block_folder/fcfe5b1100568d65af167d81acbed71d"
SLIDEBRIDGE_SIM=static SLIDEBRIDGE_SIM_VARIANT=1 check_case "inputs of an earlier run" 0 "touch order   none yet" "status        ok" $sides
for expected in "cells seen|0 of 32: none" "air seen|none" "test|off" "service|off"; do
    [ "$(row "${expected%%|*}")" = "${expected#*|}" ] || {
        echo "FAIL inputs of an earlier run: ${expected%%|*} row '$(row "${expected%%|*}")'" >&2
        failures=$((failures + 1))
    }
done

# --version: the tool, every variant's two DLLs and the helper, with the
# versions of their version resources, and libusb.
versions=$(wine_run "$tool" --version --x86-dir "$sim" --x64-dir "$dist" | tr -d '\r')
printf '%s\n' "$versions"
version_line() {
    printf '%s\n' "$versions" | grep -Eq -- "$1" || {
        echo "FAIL --version: no line matching '$1'" >&2
        failures=$((failures + 1))
    }
}
for pattern in "^slidebridge-check $version_form\$" "slidebridge-check-jvs.exe  $version_form\$" \
    "sim.libusb-1.0.dll  no version resource, libusb_get_version 1.0.26.11724\$"; do
    version_line "$pattern"
done
for variant in $(variants); do
    version_line "sim.slidebridge-v$variant-x86.dll  $version_form\$"
    version_line "dist.slidebridge-v$variant-x64.dll  $version_form\$"
done

# The report file.
report="$scratch/report.txt"
SLIDEBRIDGE_SIM_VARIANT=2 check_case "report file" 0 \
    "report written to $(windows_path "$scratch")\\report.txt" "status        ok" \
    --report "$(windows_path "$report")" $sides
for pattern in "^tool          slidebridge-check $version_form\$" "-x86.dll  $version_form\$" \
    "-x64.dll  $version_form\$" "slidebridge-check-jvs.exe  $version_form\$"; do
    tr -d '\r' <"$report" | grep -Eq -- "$pattern" || {
        echo "FAIL report file: no line matching '$pattern'" >&2
        failures=$((failures + 1))
    }
done
for part in "windows       Windows " "tool folder   " "work folder   " "command line  " "ini file      " \
    "x86 DLL from  $sim\\" "x64 DLL from  $dist\\" "user name     Paths in this file show your Windows user name" \
    "files" "libusb-1.0.dll  no version resource" "probe" \
    "  libusb        $sim\\libusb-1.0.dll  version 1.0.26.11724" "  result        variant 2 (36-byte reports)" \
    "  devices       1 listed, 1 with ID 1CCF 2333" "last snapshot" "== slidebridge-check " \
    "status        ok" "log (" "  [x86] INFO slidebridge -> Input thread started"; do
    if ! tr -d '\r' <"$report" | grep -Fq -- "$part"; then
        echo "FAIL report file: no '$part' in" >&2
        cat "$report" >&2
        failures=$((failures + 1))
    fi
done
# The watched time is the snapshot's, not the moment the report was taken.
tr -d '\r' <"$report" | grep -Eq "^== slidebridge-check .* snapshot 1 of 1: .*, watched 1\.[0-9] s$" || {
    echo "FAIL report file: the last snapshot does not say it watched the second it did" >&2
    failures=$((failures + 1))
}
[ "$(grep -c "$(printf '\r')\$" "$report")" -eq "$(wc -l <"$report")" ] || {
    echo "FAIL report file: not every line ends in CR LF" >&2
    failures=$((failures + 1))
}

# A report that cannot be written names the folder to fix, and the exit
# status says the check did not do all it was asked.
missing="$(windows_path "$scratch")\\missing"
SLIDEBRIDGE_SIM_VARIANT=2 check_case "report into a missing folder" 1 \
    "The report could not be written to $missing\\report.txt: the folder $missing does not exist. Create it, or name a file in a folder that exists with --report." \
    "status        ok" --report "$missing\\report.txt" $sides
SLIDEBRIDGE_SIM_VARIANT=2 check_case "report onto a folder" 1 \
    "The report could not be written to $(windows_path "$scratch"): that is a folder." \
    "status        ok" --report "$(windows_path "$scratch")" $sides

# A device's name is refused before anything opens it: reading CON or COM1
# would wait for ever.
for device in CON nul.txt COM1 lpt1.log "$(windows_path "$scratch")\\con.txt" '\\.\COM1'; do
    status=0
    said=$(timeout 120 "$root/scripts/wine-run" "$tool" --once --seconds 0.1 --report "$device" $sides) || status=$?
    refused="slidebridge-check: $device is the name of a device in Windows, not of a file, so no report goes there: name a file with --report, for example slidebridge-check-report.txt."
    if [ "$status" -ne 1 ] || ! printf '%s\n' "$said" | grep -Fxq -- "$refused"; then
        printf '%s\n' "$said"
        printf "FAIL report named %s: exit status %s (want 1), want '%s'\n" "$device" "$status" "$refused" >&2
        failures=$((failures + 1))
    else
        printf 'ok   report named %s refused\n' "$device"
    fi
done

[ "$failures" -eq 0 ] || fail "$failures case(s) failed"
echo "PASS"
