#!/usr/bin/env bash
# The window's desktop notifications end to end: on a private session bus with a stand-in
# notification service, the page asks for a notification, the service receives it with the
# program's icon, and its click comes back to the page as the agent to open.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=${VEXLOR_EXE:-$root/build/vexlor}
[ -x "$exe" ] || { echo "notifications: $exe is not built"; exit 1; }

tmp=$(mktemp -d /tmp/vexlor-notify.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
home=$tmp/home
mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$home/.local/state"
# shellcheck disable=SC2046 # pkg-config's flags are separate words
cc -o "$tmp/service" "$root/tests/window/fake-notification-service.c" $(pkg-config --cflags --libs gio-2.0) ||
  { echo "notifications: FAIL: the stand-in service does not build"; exit 1; }

HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
  XDG_STATE_HOME=$home/.local/state timeout -k 10 60 dbus-run-session -- sh -c '
    "$1" >"$2/service.log" 2>&1 &
    service=$!
    sleep 0.5
    xvfb-run -a -s "-screen 0 1600x1000x24" timeout -s TERM 15 "$3" --test-script "$4" >"$2/window.log" 2>&1
    kill "$service"' sh "$tmp/service" "$tmp" "$exe" "$root/tests/window/notify-page.js" 2>"$tmp/bus.log"

fail() {
  echo "notifications: FAIL: $*"
  echo "--- window"; grep -a -v "^$" "$tmp/window.log" | tail -n 30
  echo "--- service"; cat "$tmp/service.log"
  exit 1
}
grep -aq 'REFUSED {"err":"a notification needs the agent it is about"}' "$tmp/window.log" ||
  fail "a notification without its agent was not refused"
grep -aq 'NOTIFY {"ok":null}' "$tmp/window.log" || fail "notify.show did not answer"
grep -aq 'notify claude-code#1 needs you / Allow edit? / icon ' "$tmp/service.log" ||
  fail "the service did not get the notification with its text and the program's icon"
grep -aq 'CLICKED {"agent":"agent-7"}' "$tmp/window.log" || fail "the click did not come back to the page"
echo "notifications: all passed"
