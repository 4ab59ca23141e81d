#!/usr/bin/env bash
# Drops files on the real program as a file manager does, with real X input
# and the X drag and drop protocol on a private X server: a folder and a text
# file are refused, a picture file is taken as a copy and opens at 100 %.
#
# Usage: drop_road.sh SCALVERN_BINARY DRAG_SOURCE_BINARY WORK_DIR
# Needs xvfb-run, xdotool, ImageMagick (import, convert), python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/x_session.sh"
x_session_start "$@"
x_session_needs xdotool import convert python3

app=$1
source_app=$2
work=$3
x_session_work "$work"
mkdir folder

x_session_end_on_exit
sources=0
step=start

# Drags PATH from a new drag source whose window is placed at (SX, SY) to
# (X, Y) and lets go; sets `answer` to the source's report of what the target
# answered.
# The source's drag returns as soon as the drop is sent, while the target
# then still reads the dropped addresses from it: like a file manager, it
# stays until the end.
drag_to() {
    local path=$1 sx=$2 sy=$3 x=$4 y=$5 out="$work/source.$2.$3.log"
    "$source_app" "$sx" "$sy" "$path" >"$out" 2>&1 &
    pids+=($!)
    sources=$((sources + 1))
    local from_x=$((sx + 100)) from_y=$((sy + 60))
    for _ in $(seq 200); do
        [ "$(xdotool search --onlyvisible --name '^Drag source$' 2>/dev/null | wc -l)" -ge "$sources" ] && break
        sleep 0.1
    done
    xdotool mousemove "$from_x" "$from_y" mousedown 1
    sleep 0.3
    # In steps, as a hand moves: the target answers each position.
    for i in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((from_x + (x - from_x) * i / 8)) $((from_y + (y - from_y) * i / 8))
        sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
    for _ in $(seq 100); do grep -q '^drop answered' "$out" && break; sleep 0.1; done
    answer=$(sed -n 's/^drop answered: //p' "$out")
}

pixels picture 300 200 "$work/pattern.bmp"
"$app" >"$work/scalvern.log" 2>&1 &
pids+=($!)
main=$(wait_window '^Scalvern$')

# The image area's middle, at (33 + 200, 33 + 170) in the window at 0,0.
step="drop a folder"
drag_to "$work/folder" 700 500 233 203
[ "$answer" = refused ] || fail "the folder's drop was answered '$answer', not refused"

step="drop a text file"
echo "notes" >"$work/notes.txt"
drag_to "$work/notes.txt" 700 350 233 203
[ "$answer" = refused ] || fail "the text file's drop was answered '$answer', not refused"

step="drop the picture"
drag_to "$work/pattern.bmp" 700 200 233 203
[ "$answer" = copy ] || fail "the picture's drop was answered '$answer', not taken as a copy"
# As after Open: 100 %, middle third (left 100, right 200, top 66, bottom 132),
# the picture's column 0 at x = 33 + 13 = 46, its row 0 at y = 46.
check_shot dropped "zoomed view after the drop" view 46 46 300 200 100 100 200 66 132
[ -e "$work/pattern.bmp" ] || fail "the dropped file is gone"

echo "drop road passed"
