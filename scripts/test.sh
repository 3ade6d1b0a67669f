#!/usr/bin/env bash
# Sets up what is missing, checks the host's layers, the README's layout and the formatting, builds
# everything once, and runs every test suite: front-end unit tests, host tests (plain,
# AddressSanitizer + UBSan, ThreadSanitizer for the session, bridge and serve suites), browser
# tests against the real host, the pinned agent CLIs through real turns, the window tests, the
# Windows build under Wine, and the Debian package with its validators.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh --test || exit 1
. scripts/lib.sh

passed=0
failed=0
failed_steps=()
# step NAME LIMIT COMMAND...: a step still running after LIMIT seconds is ended and fails, so one
# hung test cannot take the whole run's time. Run from a terminal, a step stays in the terminal's
# process group so that Ctrl+C reaches it; elsewhere it gets a group of its own, ended as a whole.
timeout_mode=()
[ -t 0 ] && timeout_mode=(--foreground)
step() {
  local name=$1 limit=$2
  shift 2
  echo
  echo "=== $name"
  local start=$SECONDS rc=0
  timeout "${timeout_mode[@]}" --kill-after=30 "$limit" "$@" || rc=$?
  if ((rc == 0)); then
    passed=$((passed + 1))
    echo "=== $name: passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    failed_steps+=("$name")
    ((rc == 124 || rc == 137)) && echo "=== $name: still running after $limit s; ended"
    echo "=== $name: FAILED ($((SECONDS - start)) s)"
  fi
}

build_sanitized() {
  local dir=$1 sanitize=$2
  shift 2
  cmake -S host -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXLOR_WINDOW=OFF \
    -DVEXLOR_SANITIZE="$sanitize" >/dev/null && ninja -C "$dir" "$@"
}
export -f build_sanitized

# Suites that exercise threads: the session registry, the bridge and serve mode.
tsan_suites=(bridge_tests serve_tests session_tests)

step "host layers" 60 python3 scripts/check-host-layers.py
step "README layout" 60 python3 scripts/check-layout.py
step "host formatting" 300 scripts/format.sh --check
step "build" 2700 scripts/build.sh -DVEXLOR_TESTS=ON
step "host/page contract" 120 node scripts/contract.mjs --check
[ -x build/vexlor ] || { echo "build failed; nothing to test"; exit 1; }
step "front-end unit tests" 900 npx vitest run
step "page lint and format" 600 bash -c "npm run -s lint && npm run -s format:check"
step "skill pack checks" 300 node --test tests/skills/
step "host tests" 1200 ctest --test-dir build --no-tests=error --output-on-failure -j2 --timeout 300
step "build with AddressSanitizer and UBSan" 2700 bash -c 'build_sanitized "$@"' _ build-asan address,undefined
step "host tests with AddressSanitizer and UBSan" 1800 \
  env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --no-tests=error --output-on-failure -j2 --timeout 600
step "build with ThreadSanitizer" 1800 bash -c 'build_sanitized "$@"' _ build-tsan thread "${tsan_suites[@]}"
tsan_regex="^($(IFS='|'; echo "${tsan_suites[*]}"))\$"
step "session and bridge tests with ThreadSanitizer" 1800 \
  env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --no-tests=error --output-on-failure -j2 --timeout 600 -L "$tsan_regex"
step "browser tests" 2400 node --test --test-concurrency=1 --test-timeout=240000 --test-force-exit tests/e2e/
# The pinned agent CLIs through real turns against the scripted model server, and the host
# reading their first screens.
real_clis() {
  local bin
  bin=$(scripts/install-agent-clis.sh) || return 1
  node --test --test-timeout=600000 tests/model-server/ tests/real-clis/ &&
    VEXLOR_REAL_CLIS=$bin build/session_tests --gtest_filter='*RealTools*' --gtest_brief=1
}
export -f real_clis
step "real agent CLIs" 1200 bash -c real_clis
step "window smoke test" 600 tests/window/smoke.sh
step "window notifications" 600 tests/window/notifications.sh
step "window close" 600 tests/window/close.sh
step "windows build under wine" 3600 scripts/test-windows.sh
step "Debian package" 2700 tests/package/check.sh

echo
if ((failed)); then
  echo "failed steps: ${failed_steps[*]}"
fi
echo "steps: $passed passed, $failed failed"
((failed == 0))
