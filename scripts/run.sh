#!/usr/bin/env bash
# Sets up the machine, builds, and launches the program. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh none
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
exec build/src/app/zarvo-dl "$@"
