#!/usr/bin/env bash
# The user service as systemd reads it: systemd-analyze verify finds nothing
# to say of it once its ExecStart names the built program (the installed path
# is not there yet) and man finds the page its Documentation names; it runs
# the watch over the subscriptions and stops gently.
#   service_test.sh UNIT PROGRAM PAGE.gz
set -euo pipefail
unit="$1"
program="$2"
page="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

grep -qxE 'ExecStart=/[^ ]*/bin/zarvo-dl --headless --watch' "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
for line in 'Documentation=man:zarvo-dl(1)' 'Restart=on-failure' 'KillSignal=SIGTERM' 'WantedBy=default.target'; do
  grep -qxF "$line" "$unit" || fail "no $line"
done
grep -qE '^TimeoutStopSec=([0-9]+min|[0-9]{3,}s?)$' "$unit" || fail "no room for the running track to finish"

sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$unit" >"$work/zarvo-dl.service"
mkdir -p "$work/man/man1"
cp "$page" "$work/man/man1/"
said="$(MANPATH="$work/man" systemd-analyze verify "$work/zarvo-dl.service" 2>&1)" || fail "systemd-analyze verify: $said"
[[ -z "$said" ]] || fail "systemd-analyze verify says: $said"
echo "service: ok"
