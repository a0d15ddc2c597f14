#!/usr/bin/env bash
# Compares bench_transfer (HttpTransfer) with `curl -s -o` downloading the same files
# from a private nginx on 127.0.0.1: 100 MiB and 1 GiB, into tmpfs and onto disk,
# alternating the programs. Prints median seconds, the time ratio and peak RSS.
#
# usage: bench/transfer/run.sh [--against COMMIT] [path to bench_transfer] [runs per 1 GiB case, default 5]
# The 100 MiB cases take three times as many runs: each lasts a fraction of a second,
# so start-up and noise weigh more.
# --against builds COMMIT's bench_transfer (Release, in a temporary worktree, through
# ccache) and runs it in turn with the two others, so that a change that slows the
# transfer shows as its ratio to curl beside COMMIT's, measured in the same minutes:
# figures from different hours of a shared machine are not comparable.
# A benchmark: it prints figures and never fails a build.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../loopback_nginx.sh"
against=""
if [ "${1:-}" = --against ]; then
    against="${2:?--against needs a commit}"
    shift 2
fi
bench="${1:-$here/../../build/bench/transfer/bench_transfer}"
runs="${2:-5}"
nginx=/usr/sbin/nginx
timer=/usr/bin/time

require_tools "$bench" "$nginx" "$timer" curl python3
make_bench_folders transfer

programs=(ours curl)
if [ -n "$against" ]; then
    source_tree="$(cd "$here/../.." && pwd)"
    commit="$(git -C "$source_tree" rev-parse --verify --short "$against^{commit}")"
    tree="$work/against"
    # The worktree goes before the bench's folders that hold it, so that git forgets it too.
    stop_against() {
        git -C "$source_tree" worktree remove --force "$tree" 2> /dev/null || true
        stop_bench
    }
    trap stop_against EXIT INT TERM
    git -C "$source_tree" worktree add --quiet --detach "$tree" "$commit"
    echo "building bench_transfer of $commit (log: $work/against.log)..."
    if ! (export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" CCACHE_BASEDIR="$tree"
        cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release -DZD_BUILD_BENCH=ON &&
            cmake --build "$tree/build" -j"$(nproc)" --target bench_transfer) > "$work/against.log" 2>&1; then
        tail -n 20 "$work/against.log" >&2
        echo "cannot build bench_transfer of $commit" >&2
        exit 1
    fi
    old_bench="$tree/build/bench/transfer/bench_transfer"
    programs=(ours old curl)
fi

start_loopback_nginx "$work"
mkdir -p "$work/disk"
echo "generating 100 MiB and 1 GiB of random data..."
head -c $((100 * 1024 * 1024)) /dev/urandom > "$work/www/100m.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/www/1g.bin"
chmod 644 "$work/www/"*.bin
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/100m.bin" -r 0-0 && break
    sleep 0.1
done
# Warm the page cache so that the first timed run does not pay for reading the source.
cat "$work/www/"*.bin > /dev/null

# One timed run: prints "seconds peak_rss_kib".
timed() {
    local start end rss
    start=$(date +%s%N)
    rss=$("$timer" -f "%M" "$@" 2>&1 > /dev/null | tail -n 1)
    end=$(date +%s%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }') $rss"
}

median() { sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2) ? v[m] : (v[m] + v[m + 1]) / 2 }'; }

if [ -n "$against" ]; then
    printf "\n%-6s %-6s %12s %12s %12s %8s %10s %14s %14s\n" size target "ours (s)" "$commit (s)" "curl (s)" ratio \
        "$commit" "ours RSS KiB" "curl RSS KiB"
else
    printf "\n%-6s %-6s %12s %12s %8s %14s %14s\n" size target "ours (s)" "curl (s)" ratio "ours RSS KiB" "curl RSS KiB"
fi
for size in 100m 1g; do
    for target in tmpfs disk; do
        if [ "$target" = tmpfs ]; then dest="$shm"; else dest="$work/disk"; fi
        url="http://127.0.0.1:$port/$size.bin"
        for which in "${programs[@]}"; do : > "$work/$which"; done
        if [ "$size" = 100m ]; then count=$((runs * 3)); else count=$runs; fi
        for run in $(seq "$count"); do
            # Each run starts with the next program, so that none always goes first.
            for i in "${!programs[@]}"; do
                which="${programs[$(((run + i) % ${#programs[@]}))]}"
                rm -f "$dest/out.bin"
                sync
                case "$which" in
                ours) timed "$bench" "$url" "$dest" out.bin >> "$work/ours" ;;
                old) timed "$old_bench" "$url" "$dest" out.bin >> "$work/old" ;;
                curl) timed curl -s -o "$dest/out.bin" "$url" >> "$work/curl" ;;
                esac
                if ! cmp -s "$dest/out.bin" "$work/www/$size.bin"; then
                    echo "$which wrote a wrong file for $size to $target" >&2
                fi
            done
        done
        rm -f "$dest/out.bin"
        ours_s=$(cut -d' ' -f1 "$work/ours" | median)
        curl_s=$(cut -d' ' -f1 "$work/curl" | median)
        ours_rss=$(cut -d' ' -f2 "$work/ours" | sort -g | tail -n 1)
        curl_rss=$(cut -d' ' -f2 "$work/curl" | sort -g | tail -n 1)
        ratio=$(awk -v a="$ours_s" -v b="$curl_s" 'BEGIN { printf "%.3f", a / b }')
        if [ -n "$against" ]; then
            old_s=$(cut -d' ' -f1 "$work/old" | median)
            old_ratio=$(awk -v a="$old_s" -v b="$curl_s" 'BEGIN { printf "%.3f", a / b }')
            printf "%-6s %-6s %12s %12s %12s %8s %10s %14s %14s\n" "$size" "$target" "$ours_s" "$old_s" "$curl_s" \
                "$ratio" "$old_ratio" "$ours_rss" "$curl_rss"
        else
            printf "%-6s %-6s %12s %12s %8s %14s %14s\n" "$size" "$target" "$ours_s" "$curl_s" "$ratio" "$ours_rss" \
                "$curl_rss"
        fi
    done
done
echo "(medians of $((runs * 3)) (100 MiB) and $runs (1 GiB) alternated runs; RSS: largest peak seen; ratio = ours / curl${against:+; $commit = its bench / curl})"
