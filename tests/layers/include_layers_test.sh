#!/usr/bin/env bash
# The layer check itself: the project's tree passes, and each kind of broken
# include planted in a small tree fails it, naming the file and line.
#   include_layers_test.sh SRC_DIR
set -uo pipefail
check="$(dirname "$0")/include_layers.sh"
src="${1:?usage: include_layers_test.sh SRC_DIR}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

bash "$check" "$src" || {
  echo "FAIL: the project's own tree breaks its layers" >&2
  failed=1
}

# A tree that keeps every rule, then one broken include per case:
# file|line planted|what the message must name
cases=(
  "text/Text.h|#include \"regex/Regex.h\"|src/text/Text.h:2: text includes regex/Regex.h"
  "download/Job.cpp|#include \"core/BatchRun.h\"|src/download/Job.cpp:2: download includes core/BatchRun.h"
  "extract/Page.h|#include \"extract/Page.h\"\n#include \"download/Job.h\"|src/extract/Page.h:3: extract includes download/Job.h"
  "cli/Run.cpp|#include \"core/pacing/RowPacing.h\"|src/cli/Run.cpp:2: cli includes core/pacing/RowPacing.h from a room"
  "app/Window.cpp|#include \"cli/Run.h\"|src/app/Window.cpp:2: app includes cli/Run.h"
  "download/Job.cpp|#include <QString>|src/download/Job.cpp:2: download includes the Qt header QString"
  "extract/Page.h|#include <curl/curl.h>|src/extract/Page.h:2: extract includes curl"
  "sound/Tempo.cpp|#include \"text/Text.h\"|src/sound: a folder with no layer"
)
make_tree() {
  rm -rf "$work/src"
  local each
  for each in text/Text.h regex/Regex.h download/Job.cpp download/Job.h extract/Page.h core/BatchRun.h \
    core/pacing/RowPacing.h cli/Run.cpp cli/Run.h app/Window.cpp; do
    mkdir -p "$work/src/$(dirname "$each")"
    echo "#pragma once" >"$work/src/$each"
  done
  # What is allowed: a lower layer, the core's root from a face, a room from the core, main.cpp picking the face.
  printf '#include "text/Text.h"\n' >>"$work/src/regex/Regex.h"
  printf '#include "core/BatchRun.h"\n' >>"$work/src/cli/Run.cpp"
  printf '#include "core/pacing/RowPacing.h"\n' >>"$work/src/core/BatchRun.h"
  printf '#include "cli/Run.h"\n' >"$work/src/app/main.cpp"
}

make_tree
bash "$check" "$work/src" 2>"$work/clean.err" || {
  echo "FAIL: a tree that keeps every rule fails:" >&2
  cat "$work/clean.err" >&2
  failed=1
}
for case in "${cases[@]}"; do
  IFS='|' read -r file planted expected <<<"$case"
  make_tree
  mkdir -p "$work/src/$(dirname "$file")"
  # The planted lines follow the first.
  { echo "#pragma once"; printf '%b\n' "$planted"; } >"$work/src/$file"
  if bash "$check" "$work/src" 2>"$work/err"; then
    echo "FAIL: passes with $file including: $planted" >&2
    failed=1
  elif ! grep -qF "$expected" "$work/err"; then
    echo "FAIL: for $file the check said:" >&2
    cat "$work/err" >&2
    echo "  instead of: $expected" >&2
    failed=1
  fi
done
exit "$failed"
