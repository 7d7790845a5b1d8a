# Key presses and windows on the virtual display, for the scripts that drive the real programs.
# The sourcing script defines fail() and keeps the launcher's process id in VELA_PID.
key() { xdotool key --delay 60 "$@"; sleep 0.6; }
typed() { xdotool type --delay 40 "$1"; sleep 0.3; }
find_window() { xdotool search --name "$1" 2>/dev/null | head -1 || true; }
# Waits for a window whose title matches $1 while the launcher runs; its id goes to FOUND.
wait_window() {
    local title=$1 what=$2 tries=${3:-150}
    FOUND=""
    for _ in $(seq 1 "$tries"); do
        FOUND=$(find_window "$title")
        [ -n "$FOUND" ] && return
        kill -0 "$VELA_PID" 2>/dev/null || fail "the launcher ended before $what came up"
        sleep 0.2
    done
    fail "$what did not come up"
}
