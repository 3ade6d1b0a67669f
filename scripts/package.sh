#!/usr/bin/env bash
# Builds a release: a Release build without tests, stripped, as
#   build/vexlor_VERSION_amd64.deb       the Debian package, from the CMake install rules
#                                        (host/cmake/install.cmake), Depends from dpkg-shlibdeps
#   build/vexlor-VERSION-linux-x86_64    the executable alone, the file the updater downloads
# Arguments go to CMake (the update endpoint and key, say). Prints the package's path last.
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
version=$(node -p "require('./package.json').version")
strip --strip-all -o "build/vexlor-$version-linux-x86_64" build-release/vexlor
echo "build/vexlor-$version-linux-x86_64"
deb=$(ls build-release/cpack/vexlor_*.deb)
mv "$deb" build/
echo "build/$(basename "$deb")"
