#!/usr/bin/env bash
# Builds the page, then the host with the page inside it: build/vexlor.
set -euo pipefail
cd "$(dirname "$0")/.."
npm run build --silent
cmake -S host -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
ninja -C build
