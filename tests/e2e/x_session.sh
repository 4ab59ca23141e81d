# What the end-to-end roads share; sourced by them after `set -euo pipefail`
# and after they set `here` (this folder). The functions read `work` (the
# road's work folder) and `step` (what it is doing) when they run.

# Runs the calling script again, with the same arguments, on an X server of
# its own: a screen without a window manager, where every top-level window
# sits where it asks to be (0,0 unless placed) and client coordinates are
# screen coordinates. Returns inside that server.
x_session_start() {
    if [ -z "${SCALVERN_E2E_INNER:-}" ]; then
        command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is not installed"; exit 77; }
        export SCALVERN_E2E_INNER=1
        exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
    fi
}

# Makes WORK_DIR afresh and enters it. The road's program runs on the X
# server, never on the offscreen platform the test environment may name.
x_session_work() {
    rm -rf "$1"
    mkdir -p "$1"
    cd "$1"
    unset QT_QPA_PLATFORM
}

# The road's background processes: whatever it appends to `pids` is ended
# when the road exits, however it exits.
x_session_end_on_exit() {
    pids=()
    trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
}

# Skips the road when one of the named tools is missing.
x_session_needs() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}

pixels() { python3 "$here/e2e_pixels.py" "$@"; }

fail() {
    echo "FAIL at step '$step': $*" >&2
    import -window root "$work/failure.png" 2>/dev/null || true
    echo "screen at failure: $work/failure.png; program output: $work/scalvern.log" >&2
    exit 1
}

# Waits for a visible window whose title matches the pattern; prints its id.
wait_window() {
    local id
    id=$(timeout 20 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1) ||
        fail "no window '$1' appeared"
    [ -n "$id" ] || fail "no window '$1' appeared"
    echo "$id"
}

shoot() {
    import -window root "$work/$1.png"
    convert "$work/$1.png" "$work/$1.ppm"
}

# Takes screen shot NAME and runs one pixel check on it, retrying for a few
# seconds while the program may still be loading and repainting on a busy
# machine.
check_shot() {
    local name=$1 what=$2
    shift 2
    for _ in $(seq 12); do
        sleep 0.3
        shoot "$name"
        if pixels "$1" "$name.ppm" "${@:2}" >"$work/$name.check" 2>&1; then
            cat "$work/$name.check"
            return 0
        fi
    done
    cat "$work/$name.check"
    fail "$what"
}
