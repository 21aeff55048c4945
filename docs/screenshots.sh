#!/usr/bin/env bash
# Makes the screenshots under docs/screenshots/ from the real binary: each
# alert is shown on a private X server with a window manager (the harness's
# X session, up once openbox frames windows), captured with its frame, and
# answered with Escape. The terminal alert runs in tmux and is captured
# through a real terminal emulator attached to that session.
#
#   docs/screenshots.sh [build-dir]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
readonly kScreen=1280x800x24
# The script runs itself again inside a private X server with openbox (no
# session bus), which the tests' harness starts and ends with everything on it.
if [[ -z ${WEXEL_SCREENSHOTS_SESSION:-} ]]; then
    scripts/install-deps.sh screenshots
    exec /usr/bin/python3 tests/harness x-session --screen "$kScreen" --no-bus --wm-config /dev/null -- \
        env WEXEL_SCREENSHOTS_SESSION=1 "$PWD/docs/screenshots.sh" "$@"
fi
wexel=$(realpath "${1:-build}/wexel")
out=docs/screenshots
readonly kWaitSeconds=20
# Long enough for the window manager to draw the frame and GTK its first frame.
readonly kSettleSeconds=0.7
[[ -x $wexel ]] || { echo "no wexel binary at $wexel; build first" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
cleanup() {
    tmux -S "$work/tmux.sock" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

waitFor() {
    local deadline=$((SECONDS + kWaitSeconds))
    until "$@"; do
        ((SECONDS < deadline)) || { echo "timed out: $*" >&2; return 1; }
        sleep 0.1
    done
}

export NO_AT_BRIDGE=1 LANG=C.UTF-8
xsetroot -solid '#4a5a6a'

# The outermost window below the root: the client's frame once it is managed.
frameOf() {
    local window=$1 tree
    while tree=$(xwininfo -tree -id "$window") && [[ $tree != *"Parent window id: "*"(the root window)"* ]]; do
        window=$(sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$tree")
    done
    echo "$window"
}

# The first visible window whose name matches. A search fails outright when a
# window goes away while it walks the tree, so it is simply tried again.
findWindow() {
    local deadline=$((SECONDS + kWaitSeconds)) window
    until window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | sed -n 1p) && [[ -n $window ]]; do
        ((SECONDS < deadline)) || { echo "no window named $1" >&2; return 1; }
        sleep 0.1
    done
    echo "$window"
}

isGone() {
    ! xwininfo -id "$1" >/dev/null 2>&1
}

isFramed() {
    local frame
    frame=$(frameOf "$1")
    [[ $((frame)) != $(($1)) ]]
}

# shot NAME ARGS...: shows the alert, captures it, answers it with Escape.
# A function named prepare_NAME, if there is one, runs before the capture.
shot() {
    local name=$1 window pid
    shift
    "$wexel" "$@" >/dev/null 2>&1 </dev/null &
    pid=$!
    window=$(findWindow '^wexel$')
    waitFor isFramed "$window"
    sleep "$kSettleSeconds"
    if declare -F "prepare_$name" >/dev/null; then
        "prepare_$name" "$window"
        sleep "$kSettleSeconds"
    fi
    import -window "$(frameOf "$window")" "$out/$name.png"
    xdotool windowactivate --sync "$window" key Escape
    wait "$pid" || true
    # The server may list the window for a moment after its client has gone.
    waitFor isGone "$window"
    echo "$out/$name.png"
}

# Selects the end of the message by dragging across it, as a person would:
# from the middle of its line to past its end, in steps.
prepare_selectable() {
    local X Y WIDTH info line step
    # xwininfo, not xdotool: xdotool adds the frame's offset to a managed
    # window's position once more.
    info=$(xwininfo -id "$1")
    X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    WIDTH=$(sed -n 's/^ *Width: *//p' <<<"$info")
    line=$((Y + 26))
    xdotool mousemove --sync $((X + WIDTH / 2)) $line mousedown 1
    for step in 6 7 8 9 10; do
        xdotool mousemove --sync $((X + WIDTH * step / 10)) $line
    done
    xdotool mouseup 1
}

shot empty --empty "Nothing to point at: a plain message without an icon."
shot info --info "The backup of /home finished in 4 minutes." OK
shot idea --idea "Tip: add --textcontrol to ask for a line of text." "Got it"
shot warning --warning "Disk almost full" Ignore Clean
shot stop --stop "report.pdf could not be saved: permission denied." Cancel Retry
shot textcontrol --textcontrol bluewhales "Name the new project:" Cancel Create
shot selectable --selectable "Copy this token: 4f9c-2b1e-77aa-e031" Done
shot rtl --warning "هل تريد حفظ التغييرات قبل الإغلاق؟" "إلغاء" "لا تحفظ" "احفظ"

# The terminal alert: wexel in a tmux session without a display, shown by
# xterm attached to that session.
terminal() {
    local name=$1 window
    shift
    tmux -S "$work/tmux.sock" -f /dev/null new-session -d -x 72 -y 18 \
        "env -u DISPLAY $(printf '%q ' "$wexel" "$@") >/dev/null 2>&1"
    tmux -S "$work/tmux.sock" set-option -g status off
    waitFor tmuxShows "${@: -1}"
    xterm -xrm 'XTerm*forceBoxChars: true' -fa 'DejaVu Sans Mono' -fs 12 -geometry 72x18 -bg '#1e1e1e' -fg '#d0d0d0' \
        -T "terminal-$name" -e tmux -S "$work/tmux.sock" attach >/dev/null 2>&1 &
    window=$(findWindow "^terminal-$name\$")
    waitFor isFramed "$window"
    sleep "$kSettleSeconds"
    import -window "$window" "$out/$name.png"
    tmux -S "$work/tmux.sock" send-keys Escape
    waitFor noTmux
    waitFor isGone "$window"
    echo "$out/$name.png"
}
tmuxShows() {
    local screen
    screen=$(tmux -S "$work/tmux.sock" capture-pane -p 2>/dev/null) && [[ $screen == *"$1"* ]]
}
noTmux() {
    ! tmux -S "$work/tmux.sock" has-session 2>/dev/null
}

terminal terminal --warning "Disk almost full" Ignore Clean
terminal terminal-textcontrol --textcontrol bluewhales "Name the new project:" Cancel Create
