#!/usr/bin/env bash
# How fast a batch goes: TRACKS tracks of SIZE bytes from the fake site, each
# connection throttled to RATE bytes/s, downloaded by the program in the fast
# mode with --parallel 1 and --parallel 3 against a shell loop of curl over the
# same media addresses — the lower bound of a sequential downloader that
# already knows every link. Each track page shows its media link only after a
# page delay, which the program must wait for and the curl loop skips; the
# batch is timed once per page delay, so that a fast mode bound by the links
# shows. The default mode (paced by the interval) is slow and is timed only at
# a page delay of 0 s, for the record. Each of our runs also reports its peak
# RSS (by /usr/bin/time: the largest of the program's processes).
# Targets, as a ratio to the curl loop:
#   page delay 0 s:   parallel 1 <= 1.2, parallel 3 <= 0.5
#   page delay 0.5 s: parallel 1 <= 1.1, parallel 3 <= 0.45
#
# usage: bench/batch/run.sh [build folder, default build] [tracks, default 12]
#                           [size, default 8 MiB] [rate, default 16 MiB/s, 0: loopback speed]
#                           [default-mode interval s, default 15; 0 leaves the default mode out]
#                           [page delays s, default "0 0.5"; spaces or commas between them]
#                           [demo site's build folder, default the build folder]
# e.g. bench/batch/run.sh build 3 1048576 16777216 0 0.5 /tmp/bench-build
# A benchmark: it prints figures and never fails a build.
set -uo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build}"
tracks="${2:-12}"
size="${3:-8388608}"
rate="${4:-16777216}"
interval="${5:-15}"
delays="${6:-0 0.5}"
site_build="${7:-$build}"
program="$build/src/app/zarvo-dl"
site_program="$site_build/tests/support/zarvo-demo-site"
for tool in "$program" "$site_program" curl bc; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[[ "$interval" =~ ^[0-9]+$ ]] || { echo "not an interval in seconds: $interval" >&2; exit 1; }
read -r -a delays <<< "${delays//,/ }"
for delay in "${delays[@]}"; do
    [[ "$delay" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "not a page delay in seconds: $delay" >&2; exit 1; }
done
# Peak RSS needs GNU time (Debian package "time"); without it the figures say n/a.
timer=""
command -v /usr/bin/time > /dev/null && timer=/usr/bin/time

work="$(mktemp -d /tmp/zd-bench-batch.XXXXXX)"
site_pid=""
stop_site() {
    [[ -n "$site_pid" ]] || return 0
    kill "$site_pid" 2> /dev/null
    wait "$site_pid" 2> /dev/null
    site_pid=""
}
trap 'stop_site; rm -rf "$work"' EXIT

start_site() { # page delay in ms; sets address and root
    coproc SITE { exec "$site_program" "$tracks" "$size" "$rate" "$1"; }
    site_pid=$SITE_PID
    address=""
    read -r address <&"${SITE[0]}"
    root="${address%/sort/*}"
    # An older demo site ignores or refuses the page delay; its figures would
    # silently be those of another delay.
    local page=""
    [[ -n "$address" ]] && page=$(curl -s "$root/play/101.html")
    if [[ "$page" != *"}, $1);"* ]]; then
        echo "the demo site $site_program does not take a page delay; rebuild it or name a newer build folder" >&2
        exit 1
    fi
}

seconds() { # command...: wall time in seconds
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}
shown() { LC_NUMERIC=C printf '%.2f' "$1"; } # a figure to two places

curl_loop() {
    mkdir -p "$work/curl"
    for i in $(seq 101 $((100 + tracks))); do curl -s -o "$work/curl/$i.mp4" "$root/media/$i.mp4"; done
}
run_ours() { # folder, options...: peak RSS in KiB goes to folder.rss, exit status to folder.status
    local folder="$1"
    shift
    rm -rf "${work:?}/$folder" "$work/$folder.rss"
    if [[ -n "$timer" ]]; then
        "$timer" -f %M -o "$work/$folder.rss" "$program" --headless -q -o "$work/$folder" "$@" "$address"
    else
        "$program" --headless -q -o "$work/$folder" "$@" "$address"
    fi
    echo $? > "$work/$folder.status"
}
peak_rss() { # folder
    local kib
    kib=$(tail -n 1 "$work/$1.rss" 2> /dev/null)
    [[ "$kib" =~ ^[0-9]+$ ]] && echo "$((kib / 1024)) MiB" || echo "n/a"
}
files() { # folder: how many complete files, and the exit status when it is not 0
    local count status
    count=$(ls "$work/$1" 2> /dev/null | grep -c '\.mp4$')
    status=$(cat "$work/$1.status" 2> /dev/null)
    [[ -z "$status" || "$status" == 0 ]] && echo "$count" || echo "$count (exit $status)"
}
ratio() { shown "$(echo "scale=4; $1 / $curl_time" | bc)"; }
verdict() { # ratio, target
    [[ "$2" == - ]] && { echo "no target at this delay"; return; }
    (($(echo "$1 <= $2" | bc))) && echo "target <= $2: met" || echo "target <= $2: missed"
}
amount() { # bytes
    if (($1 % 1048576 == 0)); then echo "$(($1 / 1048576)) MiB"; else echo "$1 bytes"; fi
}

pace="at $(amount "$rate")/s"
((rate == 0)) && pace="at loopback speed"
for delay in "${delays[@]}"; do
    delay_ms=$(LC_NUMERIC=C printf '%.0f' "$(echo "$delay * 1000" | bc)")
    case "$delay_ms" in
    0) p1_target=1.2 p3_target=0.5 ;;
    500) p1_target=1.1 p3_target=0.45 ;;
    *) p1_target=- p3_target=- ;;
    esac
    start_site "$delay_ms"
    rm -rf "$work/curl"
    curl_time=$(seconds curl_loop)
    p1_time=$(seconds run_ours p1 --fast --parallel 1)
    p3_time=$(seconds run_ours p3 --fast --parallel 3)
    default_time=""
    if ((delay_ms == 0 && interval > 0)); then
        default_time=$(seconds run_ours default --interval "$interval")
    fi
    stop_site

    echo "$tracks tracks of $(amount "$size"), each connection $pace, track pages show their link after $delay s:"
    echo "  curl loop (links known):      $(shown "$curl_time") s"
    echo "  --fast --parallel 1:          $(shown "$p1_time") s  ($(ratio "$p1_time") x the curl loop; $(verdict "$(ratio "$p1_time")" "$p1_target"))  peak RSS $(peak_rss p1)"
    echo "  --fast --parallel 3:          $(shown "$p3_time") s  ($(ratio "$p3_time") x; $(verdict "$(ratio "$p3_time")" "$p3_target"))  peak RSS $(peak_rss p3)"
    if [[ -n "$default_time" ]]; then
        echo "  default mode, interval $interval s: $(shown "$default_time") s  ($(ratio "$default_time") x; for the record)  peak RSS $(peak_rss default)"
    fi
    echo "  files: curl $(files curl), parallel 1 $(files p1), parallel 3 $(files p3)${default_time:+, default $(files default)}"
done
[[ -n "$timer" ]] || echo "no /usr/bin/time: peak RSS is n/a (the Debian package \"time\" provides it)"
