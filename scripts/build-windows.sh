#!/usr/bin/env bash
# Cross-builds the Windows executable with MinGW-w64: build-windows/vexlor.exe, the page inside it,
# plus the Windows test suites. Arguments go to ninja (a target, say).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f dist/index.html ] || npm run build --silent
cmake -S host -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/host/cmake/mingw-w64.cmake" >/dev/null
ninja -C build-windows "$@"
