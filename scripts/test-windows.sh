#!/usr/bin/env bash
# Builds the Windows executable and its suites, then runs the suites under Wine in a fresh prefix.
# Tests that need real Windows skip themselves and say why.
set -uo pipefail
cd "$(dirname "$0")/.."

# Debian's wine64 package keeps its programs out of PATH.
export PATH="$PATH:/usr/lib/wine"
command -v wine64 >/dev/null || { echo "test-windows: wine64 is not installed (scripts/setup.sh)"; exit 1; }

scripts/build-windows.sh || exit 1

prefix=$(mktemp -d /tmp/vexlor-wine.XXXXXX)
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
finish() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  rm -rf "$prefix"
}
trap finish EXIT

# One prefix and one server for the whole run. The services Wine starts inherit the first
# program's outputs, so that program writes nowhere: a pipe would otherwise stay open for good.
wineserver -p
timeout 300 wine64 wineboot -i </dev/null >/dev/null 2>&1 || { echo "test-windows: the Wine prefix could not be made"; exit 1; }

failed=()
run_suite() {
  local suite=$1 limit=$2 log
  log=$(mktemp)
  echo "--- $suite"
  # Through a pty: a command interpreter on a pseudo console gets no output under Wine otherwise.
  timeout "$limit" script -qec "stty cols 400; wine64 build-windows/$suite.exe --gtest_color=no" /dev/null \
    </dev/null >"$log" 2>&1
  local rc=$?
  # Wine's console draws through escape sequences: back to plain lines.
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\e\][^\a]*\a//g; s/\r//g' "$log"
  rm -f "$log"
  if [ $rc -ne 0 ]; then
    [ $rc -eq 124 ] && echo "$suite: timed out after ${limit} s"
    failed+=("$suite")
  fi
}

for suite in bridge_tests platform_tests session_tests; do
  if [ -f "build-windows/$suite.exe" ]; then
    run_suite "$suite" 600
  else
    echo "--- $suite"
    echo "$suite: build-windows/$suite.exe was not built"
    failed+=("$suite")
  fi
done

if ((${#failed[@]})); then
  echo "windows suites failed under wine: ${failed[*]}"
  exit 1
fi
echo "windows suites passed under wine"
