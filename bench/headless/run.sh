#!/usr/bin/env bash
# The headless program against a shell loop of curl over the same fake site:
# the time from start to the category page having been read (the first
# request and its answer), and the peak memory (RSS) over a whole batch of
# TRACKS tracks. The curl loop is the lower bound of a downloader that already
# knows every media link; this program opens every track's page in a browser.
#
# usage: bench/headless/run.sh [build folder, default build] [tracks, default 50] [interval s, default 4]
# A benchmark: it prints figures and never fails a build.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build}"
tracks="${2:-50}"
interval="${3:-4}"
program="$build/src/app/zarvo-dl"
site_program="$build/tests/support/zarvo-demo-site"
for tool in "$program" "$site_program" /usr/bin/time curl; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work="$(mktemp -d /tmp/zd-bench-headless.XXXXXX)"
coproc SITE { exec "$site_program" "$tracks" 1048576 0; }
trap 'kill "$SITE_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
read -r address <&"${SITE[0]}"
root="${address%/sort/*}"

# Start to the category page read: the program's "extracted" event against
# one curl of the page, each the median of 5 starts.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for _ in 1 2 3 4 5; do
    start=$(date +%s.%N)
    "$program" --headless --json --export-links "$work/links" -o "$work/x" -n 1 "$address" 2>/dev/null |
        while read -r line; do [[ "$line" == *'"extracted"'* ]] && { date +%s.%N; break; }; done > "$work/t"
    echo "$(cat "$work/t") - $start" | bc
done | median > "$work/start.ours"
for _ in 1 2 3 4 5; do
    start=$(date +%s.%N)
    curl -s -o /dev/null "$address"
    echo "$(date +%s.%N) - $start" | bc
done | median > "$work/start.curl"
echo "start to category page read: ours $(cat "$work/start.ours") s, curl $(cat "$work/start.curl") s"

# A whole batch: the program downloads every track; the curl loop fetches the
# page and every media file, one after another.
/usr/bin/time -f "%e %M" -o "$work/ours.time" "$program" --headless -q --interval "$interval" -o "$work/ours" "$address" || true
/usr/bin/time -f "%e %M" -o "$work/curl.time" bash -c '
    curl -s -o /dev/null "$1"
    for i in $(seq 101 $((100 + $2))); do curl -s -o "$3/$i.mp4" "$4/media/$i.mp4"; done' _ \
    "$address" "$tracks" "$(mkdir -p "$work/curl" && echo "$work/curl")" "$root"
read -r our_seconds our_kib < "$work/ours.time"
read -r curl_seconds curl_kib < "$work/curl.time"
echo "$tracks tracks of 1 MiB, interval $interval s:"
echo "  ours: $our_seconds s, peak RSS $((our_kib / 1024)) MiB (the browser runs in the process)"
echo "  curl loop: $curl_seconds s, peak RSS $((curl_kib / 1024)) MiB (largest single curl)"
echo "  files: ours $(ls "$work/ours" | wc -l), curl $(ls "$work/curl" | wc -l)"
