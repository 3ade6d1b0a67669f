#!/usr/bin/env bash
# Sets up what is missing, builds, and runs Vexlor (arguments go to the program, e.g. --serve).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/vexlor "$@"
