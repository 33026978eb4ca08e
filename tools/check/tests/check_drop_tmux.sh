#!/bin/sh
# The live view for a player who uses no command line, in tmux under Wine.
# A game's folder dropped on slidebridge-check.exe (its one argument) that
# lacks slidebridge's files is offered i, which copies them from the
# release's folder as --install does (the file it replaces kept as
# NAME.old) and checks the folder again. r writes the report where the
# player can find it: in the folder the tool was started in, else in the
# tool's own folder, else in the user's Documents folder, and says where.
# Folders named in Japanese or Chinese letters never make a row wider than
# the window.
# Extra argument: a scratch folder.
set -eu
. "$(dirname "$0")/check_lib.sh"
scratch=$1/check-drop
rm -rf "$scratch"
mkdir -p "$scratch/release" "$scratch/game" "$scratch/work" "$scratch/tool"
use_tmux slidebridge-check-drop

# A release folder as the player unpacks it, with the simulated libusb as a
# real controller's.
cp "$tool" "$dist_dir/slidebridge-check-jvs.exe" "$unmarked_libusb" "$sim_dir/slidebridge-v1-x86.dll" \
    "$dist_dir/slidebridge-v1-x64.dll" "$scratch/release/"
# The game's folder as the host leaves it, with an x64 DLL of an older
# install that is not this release's.
printf '[io3]\r\n[io dlls]\r\nfirst=slidebridge-v1-x86.dll\r\nsecond=slidebridge-v1-x64.dll\r\n' >"$scratch/game/segatools.ini"
printf 'older' >"$scratch/game/slidebridge-v1-x64.dll"
release=$(windows_path "$scratch/release")
game=$(windows_path "$scratch/game")
sim=$(windows_path "$sim_dir")
dist=$(windows_path "$dist_dir")

screen() { tmux_ capture-pane -p -t view; }
show_state() { screen; }
screen_matches() { screen | grep -q -- "$1"; }
wait_screen() { wait_until 300 "$2" screen_matches "$1"; }
# The row of the screen that starts with PATTERN and the rows that continue
# it, as one text without spaces.
joined_line() {
    screen | awk -v start="$1" '
        found && /^         ( |[^!])/ { sub(/^ +/, ""); text = text $0; next }
        found { exit }
        $0 ~ start { found = 1; sub(start, ""); text = $0 }
        END { gsub(/ /, "", text); print text }'
}
no_space() { printf '%s' "$1" | tr -d ' '; }

# view FOLDER TOOL ARGUMENTS...: the tool started in FOLDER, in a window of
# 100 columns by 40 rows; its exit status goes to $scratch/exit.
view() {
    folder=$1 program=$2
    shift 2
    rm -f "$scratch/exit"
    tmux_ new-session -d -s view -x 100 -y 40 \
        "cd '$folder' && env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all SLIDEBRIDGE_SIM=player SLIDEBRIDGE_SIM_VARIANT=1 \
'$root/scripts/wine-run' '$program' $*; echo \$? > '$scratch/exit'; sleep 600"
}
# q, then the key the window asks for; the exit status must be $2.
quit_view() {
    tmux_ send-keys -t view q
    wait_screen "^Press any key to close this window.$" "no line asking for a key after q ($1)"
    tmux_ send-keys -t view Space
    wait_until 150 "the tool did not end after q ($1)" test -f "$scratch/exit"
    [ "$(cat "$scratch/exit")" = "$2" ] || fail "exit status $(cat "$scratch/exit") after q ($1)"
    tmux_ kill-session -t view
}

# ---- The dropped folder and its install key ------------------------------------
view "$scratch/work" "$scratch/release/$(basename "$tool")" "'$game'"
wait_screen "^next     Press i: slidebridge-check copies" "a dropped folder without the files is not offered i"
screen
[ "$(joined_line "^next     ")" = "$(no_space "Press i: slidebridge-check copies slidebridge-v1-x86.dll, \
slidebridge-v1-x64.dll and libusb-1.0.dll from $release\\ into $game\\ (keeping any file it replaces as NAME.old), \
then checks that folder again.")" ] || fail "the offer does not say what it copies: $(joined_line "^next     ")"
screen_matches "^slidebridge-check .*q quits, i install, r report$" || fail "the title does not name i"
[ ! -f "$scratch/game/slidebridge-v1-x86.dll" ] || fail "the x86 DLL was copied before i"
tmux_ send-keys -t view i
wait_screen "^install  copied slidebridge-v1-x86.dll into" "i did not install"
wait_screen "^status   ok" "the folder is not ok after i"
wait_screen "lights): slidebridge-v1-x86.dll started" "the installed x86 DLL did not start"
screen
screen_matches "Press i" && fail "i is still offered after the install"
for file in slidebridge-v1-x86.dll slidebridge-v1-x64.dll libusb-1.0.dll; do
    cmp -s "$scratch/release/$file" "$scratch/game/$file" || fail "$file in the game's folder is not the release's"
done
[ "$(cat "$scratch/game/slidebridge-v1-x64.dll.old")" = older ] || fail "the replaced x64 DLL was not kept as .old"
quit_view "after the install" 0

# A folder that has the files is not offered i.
view "$scratch/work" "$scratch/release/$(basename "$tool")" "'$game'"
wait_screen "^status   ok" "the installed folder is not ok when dropped again"
screen_matches "Press i\|i install" && fail "a folder with the files is offered i"
quit_view "a folder with the files" 0

# ---- Folders named in wide letters ------------------------------------------------
# Each letter takes the columns the terminal draws it in: with a Japanese
# or a Chinese folder no row is wider than the window less its spare
# columns, at 80 and 120 columns.
wide_rows() { screen | while IFS= read -r line; do
    [ "$(printf '%s' "$line" | LC_ALL=C.UTF-8 wc -L)" -le "$1" ] || printf '%s\n' "$line"
done; }
for name in "ゲーム/チュウ 音楽ゲーム フォルダ" "游戏/中二节奏 音乐游戏文件夹"; do
    mkdir -p "$scratch/$name"
    cp "$scratch/game/segatools.ini" "$scratch/game/slidebridge-v1-x86.dll" "$scratch/game/slidebridge-v1-x64.dll" \
        "$scratch/game/libusb-1.0.dll" "$scratch/$name/"
    for columns in 80 120; do
        rm -f "$scratch/exit"
        tmux_ new-session -d -s view -x "$columns" -y 40 \
            "cd '$scratch/work' && env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all SLIDEBRIDGE_SIM=player \
SLIDEBRIDGE_SIM_VARIANT=1 '$root/scripts/wine-run' '$scratch/release/$(basename "$tool")' \
'$(windows_path "$scratch/$name")'; echo \$? > '$scratch/exit'; sleep 600"
        wait_screen "^status   ok" "the view of $name did not come up at $columns columns"
        [ "$(joined_line "^game     ")" = "$(no_space "$(windows_path "$scratch/$name")\\")" ] ||
            { screen; fail "the game row does not show $name whole: $(joined_line "^game     ")"; }
        [ -z "$(wide_rows $((columns - 3)))" ] ||
            { screen; fail "rows wider than $((columns - 3)) columns with $name: $(wide_rows $((columns - 3)))"; }
        [ "$columns" != 80 ] || screen
        quit_view "$name at $columns columns" 0
    done
done

# ---- r where the player can find it --------------------------------------------
# The tool alone in a folder of its own; the DLLs from the build.
cp "$tool" "$scratch/tool/"
program="$scratch/tool/$(basename "$tool")"
work=$(windows_path "$scratch/work")
tool_folder=$(windows_path "$scratch/tool")
# A folder in the way of the report in the folder the tool starts in.
mkdir "$scratch/work/slidebridge-check-report.txt"
view "$scratch/work" "$program" --x86-dir "'$sim'" --x64-dir "'$dist'"
wait_screen "^status   ok" "the view for the report did not come up"
tmux_ send-keys -t view r
wait_screen "^report   report written to" "r wrote no report when its folder is in the way"
expected="report written to $tool_folder\\slidebridge-check-report.txt (it could not go to \
$work\\slidebridge-check-report.txt: that is a folder)"
wait_until 50 "r does not say it went to the tool's folder: $(joined_line "^report   ")" \
    test "$(joined_line "^report   ")" = "$(no_space "$expected")"
tr -d '\r' <"$scratch/tool/slidebridge-check-report.txt" | grep -q "^slidebridge-check report, " ||
    fail "no report in the tool's folder"
# The tool's folder in the way too: the report goes to Documents.
rm "$scratch/tool/slidebridge-check-report.txt"
mkdir "$scratch/tool/slidebridge-check-report.txt"
tmux_ send-keys -t view r
wait_screen "nor to" "the second r does not say the tool's folder was in the way too"
said=$(joined_line "^report   ")
screen
documents=$(printf '%s' "$said" | sed -n 's/^reportwrittento\(.*\\slidebridge-check-report\.txt\)(itcouldnotgoto.*/\1/p')
[ -n "$documents" ] || fail "the report's place is not said: $said"
[ "$said" = "$(no_space "report written to $documents (it could not go to $work\\slidebridge-check-report.txt: \
that is a folder, nor to $tool_folder\\slidebridge-check-report.txt: that is a folder)")" ] ||
    fail "the second r says '$said'"
case $documents in *\\Documents\\slidebridge-check-report.txt) ;; *) fail "not in Documents: $documents" ;; esac
unix_documents=$(wine_run winepath -u "$documents" 2>/dev/null)
tr -d '\r' <"$unix_documents" | grep -q "^slidebridge-check report, " || fail "no report at $documents"
rm -f "$unix_documents"
quit_view "after the reports" 0
echo "PASS"
