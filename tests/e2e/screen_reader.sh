#!/usr/bin/env bash
# The program as a screen reader meets it: started with accessibility on, on a
# private session bus with its own accessibility bus, read through the AT-SPI
# client library (screen_reader.py).
#
# Usage: screen_reader.sh SCALVERN_BINARY WORK_DIR
# Needs xvfb-run, xdotool, dbus-run-session, at-spi2-core's bus launcher and
# Debian's python3 with gir1.2-atspi-2.0.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/x_session.sh"
x_session_start "$@"
x_session_needs xdotool dbus-run-session import
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
# Debian's own interpreter, which finds the GObject bindings.
py=/usr/bin/python3
"$py" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    { echo "SKIP: gir1.2-atspi-2.0 (or python3-gi) is not installed"; exit 77; }

# Again on a session bus of its own, which the accessibility bus registers on.
if [ -z "${SCALVERN_E2E_BUS:-}" ]; then
    export SCALVERN_E2E_BUS=1
    exec dbus-run-session -- "$0" "$@"
fi

app=$1
work=$2
x_session_work "$work"

x_session_end_on_exit
step=start

step="start the accessibility bus"
"$launcher" --launch-immediately >"$work/at-spi.log" 2>&1 &
pids+=($!)

step="start the program with accessibility on"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$app" >"$work/scalvern.log" 2>&1 &
pids+=($!)
main=$(wait_window '^Scalvern$')
xdotool windowfocus --sync "$main"

step="read the tree, focus the ruler, press Right"
"$py" "$here/screen_reader.py" "$work" || fail "see the lines above"
echo "screen reader road passed"
