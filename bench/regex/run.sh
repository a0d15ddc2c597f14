#!/bin/sh
# Compares the extraction of bench_regex with the same work in node on the same
# generated pages. The two run alternately, so a busy machine slows both alike;
# the figure that counts is the median of the paired ratios.
#
#   bench/regex/run.sh [PATH_TO_bench_regex]      (ROUNDS and RUNS from the environment)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../../build/bench/regex/bench_regex}
rounds=${ROUNDS:-7}
runs=${RUNS:-11}

if [ ! -x "$program" ]; then
    echo "bench_regex not found at $program; pass its path" >&2
    exit 2
fi
command -v node >/dev/null || { echo "node is needed" >&2; exit 2; }

pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
"$program" --write-pages "$pages"

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

field() {
    sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p'
}

for page in page_1mb.html page_10mb.html; do
    ours=""
    theirs=""
    ratios=""
    round=1
    while [ "$round" -le "$rounds" ]; do
        a=$("$program" --page "$pages/$page" --runs "$runs" | field)
        b=$(node "$here/extract.mjs" "$pages/$page" "$runs" | field)
        ours="$ours $a"
        theirs="$theirs $b"
        ratios="$ratios $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')"
        round=$((round + 1))
    done
    m_ours=$(echo "$ours" | tr ' ' '\n' | sed '/^$/d' | median)
    m_theirs=$(echo "$theirs" | tr ' ' '\n' | sed '/^$/d' | median)
    m_ratio=$(echo "$ratios" | tr ' ' '\n' | sed '/^$/d' | median)
    printf '%-15s bench_regex %8.2f ms   node %8.2f ms   paired ratio %.3f   (%s rounds of %s runs)\n' \
        "$page" "$m_ours" "$m_theirs" "$m_ratio" "$rounds" "$runs"
done
