#!/usr/bin/env bash
# How well the speed limit holds: N transfers at once (1 and 3) of one file from
# a private nginx on 127.0.0.1, sharing one RateBudget (bench_rate_limit),
# against N curl processes with --limit-rate LIMIT/N each (curl's limit is per
# transfer). For each limit (2, 8 and 32 MiB/s by default) it prints the
# average rate from the first request to the last byte, as a ratio to the
# limit, and the most bytes any one second brought, as a ratio to the limit.
# Each case lasts about SECONDS seconds at the limit.
# Targets: average within 5 % of the limit; no second above 1.5 x the limit.
#
# usage: bench/rate_limit/run.sh [path to bench_rate_limit] [seconds per case, default 4]
#                                [limits in MiB/s, default "2 8 32"]
# A benchmark: it prints figures and never fails a build.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../loopback_nginx.sh"
bench="${1:-$here/../../build/bench/rate_limit/bench_rate_limit}"
seconds="${2:-4}"
read -r -a limits <<< "${3:-2 8 32}"
nginx=/usr/sbin/nginx

require_tools "$bench" "$nginx" curl python3
make_bench_folders rate

start_loopback_nginx "$work"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { # average ratio, burst ratio
    awk -v a="$1" -v b="$2" 'BEGIN { print (a >= 0.95 && a <= 1.05 && b <= 1.5) ? "met" : "missed" }'
}

printf "\n%-10s %-9s %-6s %10s %10s %10s %10s %8s\n" limit transfers tool "avg MiB/s" "avg/limit" "max 1 s" "max/limit" target
for limit_mib in "${limits[@]}"; do
    limit=$((limit_mib * 1024 * 1024))
    for count in 1 3; do
        # Each transfer's file, so that all of them together last about the given seconds.
        size=$((limit * seconds / count))
        file="$work/www/${limit_mib}m-$count.bin"
        [ -f "$file" ] || head -c "$size" /dev/urandom > "$file"
        chmod 644 "$file"
        url="http://127.0.0.1:$port/$(basename "$file")"
        for _ in $(seq 100); do
            curl -s -o /dev/null "$url" -r 0-0 && break
            sleep 0.1
        done
        for tool in ours curl; do
            rm -f "$shm"/*
            if [ "$tool" = ours ]; then
                figures=$("$bench" "$url" "$shm" "$limit" "$count") || echo "ours failed" >&2
            else
                figures=$(python3 "$here/curl_sampler.py" "$url" "$shm" "$limit" "$count") || echo "curl failed" >&2
            fi
            read -r bytes took average burst <<< "$figures"
            expected=$((size * count))
            [ "$bytes" = "$expected" ] || echo "$tool received $bytes of $expected bytes" >&2
            avg_ratio=$(ratio "$average" "$limit")
            burst_ratio=$(ratio "$burst" "$limit")
            printf "%-10s %-9s %-6s %10s %10s %10s %10s %8s\n" "$limit_mib MiB/s" "$count" "$tool" \
                "$(ratio "$average" 1048576)" "$avg_ratio" "$(ratio "$burst" 1048576)" "$burst_ratio" \
                "$(verdict "$avg_ratio" "$burst_ratio")"
        done
    done
done
echo "(one run each, about $seconds s at the limit; curl: one process per transfer, --limit-rate LIMIT/N each;"
echo " max 1 s: the most bytes any one-second window brought, in MiB)"
