#!/usr/bin/env bash
# Builds the Debian package build/vexlor_VERSION_amd64.deb: a Release build without tests,
# stripped, from the CMake install rules (host/cmake/install.cmake); Depends come from
# dpkg-shlibdeps. Arguments go to CMake (the update endpoint and key, say). Prints the file made.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --package
. scripts/lib.sh
build_page
cmake -S host -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXLOR_TESTS=OFF "$@" >/dev/null
ninja -C build-release
rm -rf build-release/cpack
(cd build-release && cpack -G DEB -B "$PWD/cpack" >/dev/null)
mkdir -p build
deb=$(ls build-release/cpack/vexlor_*.deb)
mv "$deb" build/
echo "build/$(basename "$deb")"
