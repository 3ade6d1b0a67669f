#!/usr/bin/env bash
# Cross-builds the Windows executable with MinGW-w64: build-windows/vexlor.exe, the page inside it,
# plus the Windows test suites. Arguments go to ninja (a target, say).
set -euo pipefail
cd "$(dirname "$0")/.."
# The page is rebuilt when it is missing or older than anything it is built from.
page_inputs=(ui index.html package.json package-lock.json)
for f in vite.config.* tsconfig*.json; do if [ -e "$f" ]; then page_inputs+=("$f"); fi; done
if [ ! -f dist/index.html ] || [ -n "$(find "${page_inputs[@]}" -newer dist/index.html -print -quit)" ]; then
  npm run build --silent
fi
sqlite=$(scripts/fetch-sqlite.sh)
cmake -S host -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXLOR_SQLITE_SOURCE="$sqlite" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/host/cmake/mingw-w64.cmake" >/dev/null
ninja -C build-windows "$@"
