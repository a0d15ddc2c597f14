#!/usr/bin/env bash
# Whether listening to the tracks costs a batch time when the downloads are
# the bottleneck: TRACKS copies of a generated track (real AAC audio of
# MINUTES minutes) from the fake site, each connection throttled to RATE
# bytes/s, downloaded in the fast mode with --parallel 2, once without and
# once with --analyze --tags. Target: the run with analysis finishes no later
# than the one without (the analyses overlap the downloads; the last one
# adds its own length). Also prints the CPU time the analysing run spent
# beyond the plain one, per minute of audio.
#
# usage: bench/batch/with-analysis.sh [build folder, default build] [tracks, default 100]
#                                     [minutes of audio, default 3] [rate, default 256 KiB/s]
# A benchmark: it prints figures and never fails a build.
set -uo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build}"
tracks="${2:-100}"
minutes="${3:-3}"
rate="${4:-262144}"
program="$build/src/app/zarvo-dl"
site_program="$build/tests/support/zarvo-demo-site"
for tool in "$program" "$site_program" ffmpeg bc /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work="$(mktemp -d /tmp/zd-bench-analysis-batch.XXXXXX)"
site_pid=""
stop_site() {
    [[ -n "$site_pid" ]] || return 0
    kill "$site_pid" 2> /dev/null
    wait "$site_pid" 2> /dev/null
    site_pid=""
}
trap 'stop_site; rm -rf "$work"' EXIT

# Four on the floor at 126 BPM over a bass line: music enough for every analyser.
ffmpeg -v error -f lavfi -i "aevalsrc=0.8*sin(2*PI*55*t)*exp(-18*mod(t\,60/126))+0.2*sin(2*PI*220*t)|0.8*sin(2*PI*55*t)*exp(-18*mod(t\,60/126))+0.2*sin(2*PI*330*t):s=44100:d=$((minutes * 60))" \
    -c:a aac -b:a 128k "$work/track.m4a" || exit 1
media_size=$(stat -c %s "$work/track.m4a")

coproc SITE { ZD_DEMO_MEDIA="$work/track.m4a" exec "$site_program" "$tracks" 0 "$rate" 0; }
site_pid=$SITE_PID
read -r address <&"${SITE[0]}"

run() { # folder, options...: wall seconds; CPU seconds (user + system) go to folder.cpu
    local folder="$1" start end
    shift
    start=$(date +%s.%N)
    /usr/bin/time -f "%U %S" -o "$work/$folder.time" "$program" --headless -q --fast --parallel 2 \
        -o "$work/$folder" "$@" "$address" > /dev/null 2>&1
    end=$(date +%s.%N)
    tail -n 1 "$work/$folder.time" | awk '{print $1 + $2}' > "$work/$folder.cpu"
    echo "$end - $start" | bc
}
shown() { LC_NUMERIC=C printf '%.2f' "$1"; }

plain=$(run plain)
analysed=$(run analysed --analyze --tags)
stop_site
extra_cpu=$(echo "$(cat "$work/analysed.cpu") - $(cat "$work/plain.cpu")" | bc)
per_minute=$(echo "scale=4; $extra_cpu / ($tracks * $minutes)" | bc)
ratio=$(echo "scale=4; $analysed / $plain" | bc)
echo "$tracks tracks of $minutes min ($media_size bytes), each connection at $rate bytes/s, --fast --parallel 2:"
echo "  without analysis:        $(shown "$plain") s"
echo "  with --analyze --tags:   $(shown "$analysed") s  ($(shown "$ratio") x; target <= 1.00 + one track's analysis)"
echo "  CPU for the analyses:    $(shown "$extra_cpu") s, $(shown "$per_minute") s per minute of audio (target <= 1)"
echo "  files: $(ls "$work/plain" | grep -c '\.mp4$') and $(ls "$work/analysed" | grep -c '\.mp4$')"
