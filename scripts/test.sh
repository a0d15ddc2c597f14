#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite three times: under
# AddressSanitizer + UndefinedBehaviorSanitizer, under ThreadSanitizer, and in the
# plain build (last, so that the output ends with its summary), each build's suite
# while the next build compiles; alongside the last suite, every fuzz target runs
# briefly so that they keep building and finding nothing.
#   scripts/test.sh             everything (what CI runs)
#   scripts/test.sh --quick     the plain build only
#   scripts/test.sh --soak N    every build's suite N times in a row (until the
#                               first failure) while another process keeps every
#                               core busy: a test that needs an idle machine shows
#                               up here; no fuzzing. --quick --soak N: plain only.
set -uo pipefail
cd "$(dirname "$0")/.."

configs=(asan tsan none)
fuzz=1
soak=0
while (($#)); do
  case "$1" in
  --quick)
    configs=(none)
    fuzz=0
    ;;
  --soak)
    soak="${2:-}"
    [[ "$soak" =~ ^[1-9][0-9]*$ ]] || {
      echo "usage: scripts/test.sh [--quick] [--soak N]" >&2
      exit 2
    }
    fuzz=0
    shift
    ;;
  *)
    echo "usage: scripts/test.sh [--quick] [--soak N]" >&2
    exit 2
    ;;
  esac
  shift
done

bash scripts/setup.sh || exit 1

export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
supp="$PWD/tests/sanitizers"
# Chromium inside the browser control frees some objects with a size that
# differs from the one it allocated them with; that check would stop every
# browser test, so it is off. Leaks of the system libraries are listed in lsan.supp.
export ASAN_OPTIONS="detect_leaks=1:new_delete_type_mismatch=0:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Tests start real peers (aria2c, tinyproxy) through QProcess, whose child only
# calls exec after the fork; the thread sanitizer would otherwise end that child.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$supp/tsan.supp:print_suppressions=0"

repeat=()
if ((soak)); then
  repeat=(--repeat "until-fail:$soak")
  # The load runs only as long as this script (see the trap below).
  stress-ng --cpu "$(nproc)" --timeout 0 --quiet &
  load=$!
fi

failed=()

# Runs one build's suite: run_suite CONFIG.
run_suite() {
  local dir=build
  [[ "$1" != none ]] && dir="build-$1"
  # Chromium's in-process threads defeat the thread sanitizer: the TSan run
  # leaves out the programs that host the browser (tests/app/CMakeLists.txt).
  local exclude=()
  [[ "$1" == tsan ]] && exclude=(-LE browser)
  # Most tests spend their time waiting (on the browser, on paced or throttled
  # loopback transfers), so more of them run at once than there are cores.
  ctest --test-dir "$dir" --output-on-failure -j"$((2 * $(nproc)))" --timeout 900 "${exclude[@]}" "${repeat[@]}"
}

# Most of a suite's time is spent waiting on the browser and the loopback
# servers, so a build's suite runs while the next build compiles, and the
# fuzzing (which keeps one core busy) alongside the last suite; the output of
# each follows once it is done, the last suite's last, so that the output ends
# with the plain build's summary.
scratch="$(mktemp -d)"
# Whatever ends this script ends the load, a suite and the fuzzing still running.
trap 'kill ${load:-} ${running:-} ${fuzzing:-} 2>/dev/null; rm -rf "$scratch"' EXIT
running=""
running_config=""
collect_running() {
  [[ -n "$running" ]] || return 0
  wait "$running" || failed+=("$running_config tests")
  echo "== $running_config: tests"
  cat "$scratch/$running_config.log"
  running=""
}
fuzzing=""
for i in "${!configs[@]}"; do
  config="${configs[$i]}"
  echo "== $config: build"
  built=1
  bash scripts/build.sh "$config" || {
    failed+=("$config build")
    built=0
  }
  collect_running
  if ((i + 1 < ${#configs[@]})); then
    if ((built)); then
      run_suite "$config" >"$scratch/$config.log" 2>&1 &
      running=$!
      running_config="$config"
    fi
    continue
  fi
  if ((fuzz)); then
    bash scripts/fuzz.sh 5 >"$scratch/fuzz.log" 2>&1 &
    fuzzing=$!
  fi
  if ((built)); then
    if [[ -z "$fuzzing" ]]; then
      echo "== $config: tests"
      run_suite "$config" || failed+=("$config tests")
    else
      run_suite "$config" >"$scratch/$config.log" 2>&1 || failed+=("$config tests")
    fi
  fi
  if [[ -n "$fuzzing" ]]; then
    wait "$fuzzing" || failed+=(fuzz)
    fuzzing=""
    echo "== fuzz"
    cat "$scratch/fuzz.log"
    if ((built)); then
      echo "== $config: tests"
      cat "$scratch/$config.log"
    fi
  fi
done

if ((${#failed[@]})); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
