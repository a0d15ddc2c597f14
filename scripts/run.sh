#!/usr/bin/env bash
# Sets up the machine, builds, and launches the program.
#   scripts/run.sh            on the demo site: a loopback copy of the site's layout that this
#                             project carries, so a whole run can be watched with no network
#   scripts/run.sh --plain    plainly, for the real site (any further arguments go to the program)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh none
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

if [[ "${1:-}" == "--plain" ]]; then
  shift
  exec build/src/app/zarvo-dl "$@"
fi

# The demo site serves until its input closes, that is until this script ends.
coproc DEMO { exec build/tests/support/zarvo-demo-site; }
read -r address <&"${DEMO[0]}"
echo "demo site: $address"
build/src/app/zarvo-dl "$address"
