#!/usr/bin/env bash
# Builds the page (when it changed), then the host with the page inside it: build/vexlor.
# Arguments go to CMake (-DVEXLOR_TESTS=OFF, say); CMake is run again only when they change.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cd "$root"
build_page
args=(-S host -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@")
if [ ! -f build/build.ninja ] || [ "$(cat build/.configured-with 2>/dev/null)" != "${args[*]}" ]; then
  cmake "${args[@]}" >/dev/null
  echo "${args[*]}" >build/.configured-with
fi
ninja -C build
