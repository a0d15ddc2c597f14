#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh [none|asan|tsan]
# The folder is build/ for the plain build, build-asan/ or build-tsan/ otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizer="${1:-none}"
dir=build
[[ "$sanitizer" != none ]] && dir="build-$sanitizer"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths inside the checkout are hashed relative to it, so that another clone of
# the project reuses what this one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# The instrumented builds leave out the benchmarks, which only the plain build measures.
bench=ON
[[ "$sanitizer" != none ]] && bench=OFF
cmake -S . -B "$dir" -DZD_SANITIZER="$sanitizer" -DZD_BUILD_BENCH="$bench" >/dev/null
cmake --build "$dir" -j"$(nproc)"
