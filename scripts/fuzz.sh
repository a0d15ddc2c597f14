#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz/ and runs each for a bounded time on a
# copy of its seed corpus: scripts/fuzz.sh [seconds [target...]]
# Default 60 seconds per target, every target. Exits non-zero when any target
# finds a crash, a hang or a broken property; the input that did it is kept in
# build-fuzz/artifacts/<target>/ and the run's log next to it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    targets=(text_fuzz address_fuzz address_pattern_fuzz cookie_fuzz header_fuzz extraction_fuzz media_link_fuzz file_name_fuzz)
fi

CXX=clang++ cmake -S fuzz -B build-fuzz >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}" >/dev/null

# Inputs found along the way go to a scratch folder, not into the repository.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failed=0
for target in "${targets[@]}"; do
    corpus="$scratch/$target"
    artifacts="build-fuzz/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    cp fuzz/corpus/"$target"/* "$corpus"/
    log="$artifacts/last-run.log"
    if build-fuzz/"$target" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        echo "$target: ok, ${seconds} s, ${runs:-?} inputs"
    else
        failed=1
        found="$(grep -o "Test unit written to .*" "$log" | tail -1 | sed 's/Test unit written to //')"
        echo "$target: FAILED, input ${found:-unknown}, log $log"
    fi
done
exit "$failed"
