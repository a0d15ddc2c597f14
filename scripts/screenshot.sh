#!/usr/bin/env bash
# Photographs the main window under a virtual X server.
#   scripts/screenshot.sh [output.png] [program arguments...]
# With ZD_SHOT_RUN=1 it first clicks 提取数据 and 开始下载, dismisses the
# message, and waits ZD_SHOT_WAIT seconds (default 6) so that a run shows.
# Builds nothing: the program is $ZD_BINARY, by default build/src/app/zarvo-dl.
# The output defaults to docs/window.png. ZD_SHOT_SETTLE: seconds to wait
# after the window appears (default 1), e.g. for a watch's round to get going.
set -euo pipefail
cd "$(dirname "$0")/.."

output="${1:-docs/window.png}"
(($# > 0)) && shift
binary="${ZD_BINARY:-build/src/app/zarvo-dl}"
[[ -x "$binary" ]] || { echo "screenshot: no program at $binary" >&2; exit 1; }
mkdir -p "$(dirname "$output")"

[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
export ZD_SHOT_BINARY="$(realpath "$binary")" ZD_SHOT_OUTPUT="$(realpath -m "$output")"

# Inside the server: start the program, wait for its window to be mapped,
# give it a moment to paint, grab the screen and cut the window out.
xvfb-run -a -s "-screen 0 1024x768x24" bash -s -- "$@" <<'INNER'
set -euo pipefail
"$ZD_SHOT_BINARY" "$@" &
program=$!
trap 'kill "$program" 2>/dev/null || true' EXIT

window=""
for _ in $(seq 1 300); do
    window=$(xwininfo -root -children 2>/dev/null | awk '/zarvo/ && /778x4[0-9][0-9]/ {print $1; exit}')
    [[ -n "$window" ]] && break
    kill -0 "$program" 2>/dev/null || { echo "screenshot: the program ended early" >&2; exit 1; }
    sleep 0.1
done
[[ -n "$window" ]] || { echo "screenshot: no window appeared" >&2; exit 1; }

sleep "${ZD_SHOT_SETTLE:-1}"
geometry_of() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF}
        END {printf "%dx%d+%d+%d", w, h, x, y}'
}
geometry=$(geometry_of "$window")

if [[ "${ZD_SHOT_RUN:-0}" == 1 ]]; then
    IFS='x+' read -r _ _ left top <<<"$geometry"
    click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; }
    click 726 25 # 提取数据
    sleep 3
    click 56 383 # 开始下载
    # The message box that confirms the start: press its OK button.
    for _ in $(seq 1 50); do
        box=$(xwininfo -root -children 2>/dev/null | awk '/信息/ {print $1; exit}')
        [[ -n "$box" ]] && break
        sleep 0.1
    done
    if [[ -n "$box" ]]; then
        IFS='x+' read -r bw bh bx by <<<"$(geometry_of "$box")"
        sleep 0.5
        xdotool mousemove $((bx + bw - 50)) $((by + bh - 25)) click 1
    fi
    sleep "${ZD_SHOT_WAIT:-6}"
fi
import -window root -crop "$geometry" +repage "$ZD_SHOT_OUTPUT"
echo "screenshot: $ZD_SHOT_OUTPUT ($geometry)"
INNER
