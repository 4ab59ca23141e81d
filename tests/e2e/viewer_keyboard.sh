#!/usr/bin/env bash
# Under a window manager: with the texture viewer shown behind the main
# window, Reload and Open hand the viewer the new picture but leave it where
# it is, so the user's next keys still go to the main window; View brings it
# up.
#
# Usage: viewer_keyboard.sh SCALVERN_BINARY WORK_DIR
# Needs xvfb-run, openbox, xdotool, ImageMagick (import, convert), python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/x_session.sh"
x_session_start "$@"
x_session_needs openbox xdotool xwininfo import convert python3

app=$1
work=$2
x_session_work "$work"

x_session_end_on_exit
step=start

step="start the window manager"
openbox --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
[ -e "$work/wm-ready" ] || fail "openbox did not start"

active_name() { xdotool getactivewindow getwindowname 2>/dev/null || true; }

# Waits until the window manager reports NAME's window active.
wait_active() {
    for _ in $(seq 50); do
        [ "$(active_name)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the active window is '$(active_name)', not '$1'"
}

# Types a full path into the file dialog's name field and confirms it.
answer_dialog() {
    local dialog
    dialog=$(wait_window "$1")
    wait_active "$(xdotool getwindowname "$dialog")"
    xdotool type --delay 15 "$2"
    sleep 0.3
    xdotool key Return
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "dialog '$1' did not close"
}

pixels picture 300 200 "$work/first.bmp"
pixels picture 240 150 "$work/second.bmp"
"$app" >"$work/scalvern.log" 2>&1 &
pids+=($!)
main=$(wait_window '^Scalvern$')
xdotool windowactivate --sync "$main"
wait_active Scalvern

step="open a picture (Alt+O)"
xdotool key alt+o
answer_dialog 'Open' "$work/first.bmp"
wait_active Scalvern
# View stays disabled until the picture has been read: wait until it shows,
# at 100 % with its middle third selected, picture column 0 at client x = 46.
# (xwininfo, not xdotool: under a window manager xdotool reports the frame's offset.)
read -r X Y < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}')
check_shot loaded "the picture shown after Open" view $((X + 46)) $((Y + 46)) 300 200 100 100 200 66 132

step="show the viewer (Alt+V)"
xdotool key alt+v
viewer=$(wait_window '^Texture viewer')
wait_active 'Texture viewer'

step="back to the main window"
xdotool windowactivate --sync "$main"
wait_active Scalvern

step="reload (Alt+R) with the viewer shown"
xdotool key alt+r
# The reload is done when the viewer has been handed the picture; give the
# window manager time to act on any request the program made meanwhile.
sleep 1
[ "$(active_name)" = Scalvern ] || fail "after Reload the active window is '$(active_name)'"

step="open another picture (Alt+O) with the viewer shown"
xdotool key alt+o
answer_dialog 'Open' "$work/second.bmp"
check_shot second "the second picture shown after Open" view $((X + 46)) $((Y + 46)) 240 150 100 80 160 50 100
sleep 1
[ "$(active_name)" = Scalvern ] || fail "after Open the active window is '$(active_name)'"
shoot after_open

step="the next key still reaches the main window (Alt+V)"
xdotool key alt+v
wait_active 'Texture viewer'
shoot viewer_raised

echo "viewer keyboard road passed"
