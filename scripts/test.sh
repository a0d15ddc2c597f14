#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite three times: under
# AddressSanitizer + UndefinedBehaviorSanitizer, under ThreadSanitizer, and in the
# plain build (last, so that the output ends with its summary); in between, every
# fuzz target runs briefly so that they keep building and finding nothing.
#   scripts/test.sh           everything (what CI runs)
#   scripts/test.sh --quick   the plain build only
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1

configs=(asan tsan none)
fuzz=1
if [[ "${1:-}" == "--quick" ]]; then
  configs=(none)
  fuzz=0
fi

export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
supp="$PWD/tests/sanitizers"
# Chromium inside the browser control frees some objects with a size that
# differs from the one it allocated them with; that check would stop every
# browser test, so it is off. Leaks of the system libraries are listed in lsan.supp.
export ASAN_OPTIONS="detect_leaks=1:new_delete_type_mismatch=0:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:print_suppressions=0"

failed=()
if ((fuzz)); then
  bash scripts/fuzz.sh 5 || failed+=(fuzz)
fi
for config in "${configs[@]}"; do
  dir=build
  [[ "$config" != none ]] && dir="build-$config"
  echo "== $config: build"
  if ! bash scripts/build.sh "$config"; then
    failed+=("$config build")
    continue
  fi
  echo "== $config: tests"
  # Chromium's in-process threads defeat the thread sanitizer: the TSan run
  # leaves out the programs that host the browser (tests/app/CMakeLists.txt).
  exclude=()
  [[ "$config" == tsan ]] && exclude=(-LE browser)
  ctest --test-dir "$dir" --output-on-failure -j2 --timeout 900 "${exclude[@]}" || failed+=("$config tests")
done

if ((${#failed[@]})); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
