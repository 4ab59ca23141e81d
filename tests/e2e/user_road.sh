#!/usr/bin/env bash
# Drives the built program the way a user does, with real X input on a private
# X server: open a picture, zoom, drag a ruler thumb, nudge edges, look at the
# texture viewer, save the piece and quit. Then checks the screen shots and the
# saved JPEG against the picture the test made.
#
# Usage: user_road.sh SCALVERN_BINARY WORK_DIR
# Needs xvfb-run, xdotool, ImageMagick (import, convert, identify), djpeg, python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/x_session.sh"
x_session_start "$@"
x_session_needs xdotool import convert identify djpeg python3

app=$1
work=$2
x_session_work "$work"

pid=
step=start
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

wait_no_window() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "window '$1' did not close"
}

# Types a full path into the file dialog's name field and confirms it.
answer_dialog() {
    local dialog
    dialog=$(wait_window "$1")
    xdotool windowfocus --sync "$dialog"
    sleep 0.3
    xdotool type --delay 15 "$2"
    sleep 0.3
    xdotool key Return
    wait_no_window "$1"
}

click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }

# The picture: 300 x 200 pixels of a known pattern.
pixels picture 300 200 "$work/pattern.bmp"

"$app" >"$work/scalvern.log" 2>&1 &
pid=$!
main=$(wait_window '^Scalvern$')

step="open the picture (Alt+O)"
xdotool windowfocus --sync "$main"
xdotool key alt+o
answer_dialog 'Open' "$work/pattern.bmp"
# Typing leaves the name completer's popup standing without a window manager;
# a click on the empty corner above the vertical ruler takes it away.
click 10 10
# Middle third: left 100, right 200, top 66, bottom 132. At 100 % the picture's
# column 0 lies at x = 33 + 13 = 46, its row 0 at y = 46.
check_shot loaded "zoomed view after loading" view 46 46 300 200 100 100 200 66 132
# The ruler's white base line (row 16) starts with the track, over column 0.
check_shot loaded "horizontal ruler's track" ruler 46 16 300

step="zoom to 50 % with the spin edit"
# ImgZoomSE: x = 438 + 1 + 10 + 43, y = 1 + 64 + 5, 44 x 22; clicked on its number.
click 510 81
for _ in $(seq 10); do xdotool key Down; sleep 0.1; done
check_shot zoom50 "view at 50 %" view 46 46 300 200 50 100 200 66 132
check_shot zoom50 "horizontal ruler's track at 50 %" ruler 46 16 150
for _ in $(seq 10); do xdotool key Up; sleep 0.1; done

step="drag the left edge's thumb"
# The left thumb's body lies just left of column 46 + 100; a drag by 20 screen
# pixels at 100 % moves the edge by 20 picture pixels.
xdotool mousemove 140 8 mousedown 1
sleep 0.2
for x in 135 130 125 120; do xdotool mousemove "$x" 8; sleep 0.05; done
sleep 0.2
xdotool mouseup 1
sleep 0.3

step="nudge buttons"
# ControlP at (439, 129); buttons of 20 x 20, clicked in their middle.
click 472 181 # LeftRSB: left edge right -> 81
click 514 181 # RightLSB: right edge left -> 199
click 493 160 # TopBSB: top edge down -> 67
click 493 203 # BottomTSB: bottom edge up -> 131
check_shot nudged "guides after the drag and the nudges" view 46 46 300 200 100 81 199 67 131

step="texture viewer (Alt+V, Alt+I, Up)"
xdotool windowfocus --sync "$main"
xdotool key alt+v
viewer=$(wait_window '^Texture viewer')
eval "$(xdotool getwindowgeometry --shell "$viewer")"
# Its image fills the client area below the 29 pixels high tool panel.
check_shot viewer3 "viewer with 3 tiles" tiles 0 29 "$WIDTH" $((HEIGHT - 29)) 3 81 67 199 131
xdotool windowfocus --sync "$viewer"
xdotool key alt+i
sleep 0.2
xdotool key Up
check_shot viewer4 "viewer with 4 tiles" tiles 0 29 "$WIDTH" $((HEIGHT - 29)) 4 81 67 199 131

step="save (Alt+S)"
xdotool windowfocus --sync "$main"
xdotool key alt+s
# Typed without an extension: the dialog adds "jpg".
answer_dialog 'Save' "$work/piece"
for _ in $(seq 100); do [ -s "$work/piece.jpg" ] && break; sleep 0.1; done
[ -s "$work/piece.jpg" ] || fail "piece.jpg was not written"

step="exit (Alt+X)"
xdotool windowfocus --sync "$main"
xdotool key alt+x
for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program still runs 15 s after Exit"
wait "$pid" || fail "the program ended with status $?"
pid=

step="check the saved piece"
size=$(identify -format '%m %w x %h' "$work/piece.jpg")
[ "$size" = "JPEG 118 x 64" ] || fail "saved file is '$size', expected 'JPEG 118 x 64'"
djpeg -pnm "$work/piece.jpg" >"$work/piece.ppm"
pixels crop piece.ppm 81 67 199 131 || fail "saved pixels differ from the piece"

echo "user road passed"
