#!/usr/bin/env bash
# The bash completion as bash reads it: it parses, and asked as bash asks it
# (COMP_WORDS, COMP_CWORD, the function `complete` names) it offers the
# options of the face the command line names and files or folders after an
# option that takes one. completion_test.sh SCRIPT
set -euo pipefail
script="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

bash -n "$script" || fail "does not parse"
touch "$work/zarvo.conf"
mkdir "$work/music"

# What the completion offers for the words, the last one being the one typed, sorted on one line.
offered() {
  (cd "$work" && bash -c '
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    function=$(complete -p zarvo-dl | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    [[ -n $function ]] || exit 3
    "$function" zarvo-dl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | xargs' _ "$script" "$@")
}

check() {
  local expected="$1"
  shift
  local got
  got="$(offered "$@")" || fail "$* : the completion failed"
  [[ "$got" == "$expected" ]] || fail "$* : offered '$got', not '$expected'"
}

check "--subscribe --subscriptions" zarvo-dl --headless --sub
check "music zarvo.conf" zarvo-dl --headless --config ""
check "music zarvo.conf" zarvo-dl --headless --config = ""
check "zarvo.conf" zarvo-dl --config zar
check "music" zarvo-dl --headless -o ""
check "music" zarvo-dl --headless --output mu
check "" zarvo-dl --headless --interval ""
check "" zarvo-dl --headless --subscribe ""
check "--minimized" zarvo-dl --min
# The window's command line does not take the batch's options.
check "--headless --help" zarvo-dl --he
check "" zarvo-dl --sub
# --watch takes its minutes or none: after it, an option is offered again.
[[ " $(offered zarvo-dl --headless --watch -) " == *" --json "* ]] || fail "no option after --watch"
echo "completion: ok"
