#!/usr/bin/env bash
# How fast a batch goes: TRACKS tracks of SIZE bytes from the fake site, each
# connection throttled to RATE bytes/s, downloaded by the program in the fast
# mode with --parallel 1 and --parallel 3, and in the default mode (paced by
# the interval), against a shell loop of curl over the same media addresses —
# the lower bound of a sequential downloader that already knows every link.
# Targets: parallel 1 within 1.2 x the curl loop, parallel 3 within 0.5 x.
#
# usage: bench/batch/run.sh [build folder, default build] [tracks, default 12]
#                           [size, default 8 MiB] [rate, default 16 MiB/s] [default-mode interval s, default 15]
# A benchmark: it prints figures and never fails a build.
set -uo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build}"
tracks="${2:-12}"
size="${3:-8388608}"
rate="${4:-16777216}"
interval="${5:-15}"
program="$build/src/app/zarvo-dl"
site_program="$build/tests/support/zarvo-demo-site"
for tool in "$program" "$site_program" curl bc; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work="$(mktemp -d /tmp/zd-bench-batch.XXXXXX)"
coproc SITE { exec "$site_program" "$tracks" "$size" "$rate"; }
trap 'kill "$SITE_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
read -r address <&"${SITE[0]}"
root="${address%/sort/*}"

seconds() { # command...: wall time in seconds
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

curl_loop() {
    mkdir -p "$work/curl"
    for i in $(seq 101 $((100 + tracks))); do curl -s -o "$work/curl/$i.mp4" "$root/media/$i.mp4"; done
}
run_ours() { # folder, options...
    local folder="$1"
    shift
    "$program" --headless -q -o "$work/$folder" "$@" "$address"
}

curl_time=$(seconds curl_loop)
p1_time=$(seconds run_ours p1 --fast --parallel 1)
p3_time=$(seconds run_ours p3 --fast --parallel 3)
default_time=$(seconds run_ours default --interval "$interval")

ratio() { echo "scale=2; $1 / $curl_time" | bc; }
echo "$tracks tracks of $((size / 1048576)) MiB, each connection at $((rate / 1048576)) MiB/s:"
echo "  curl loop (links known):      $curl_time s"
echo "  --fast --parallel 1:          $p1_time s  ($(ratio "$p1_time") x the curl loop; target <= 1.2)"
echo "  --fast --parallel 3:          $p3_time s  ($(ratio "$p3_time") x; target <= 0.5)"
echo "  default mode, interval $interval s: $default_time s  ($(ratio "$default_time") x; for the record)"
for folder in curl p1 p3 default; do
    echo "  files in $folder: $(ls "$work/$folder" 2> /dev/null | grep -c '\.mp4$')"
done
