#!/usr/bin/env bash
# Sets up what building and running need, builds the program (no tests), and runs it
# (arguments go to the program, e.g. --serve).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DVEXLOR_TESTS=OFF
exec build/vexlor "$@"
