#!/usr/bin/env bash
# The window's desktop notifications end to end: on a private session bus with a stand-in
# notification service, the page asks for a notification, the service receives it with the
# program's icon, and its click comes back to the page as the agent to open.
set -uo pipefail
# shellcheck source=tests/window/lib.sh
. "$(dirname "$0")/lib.sh"
start_window_test notifications 60 "$@"

show_output() {
  [ -f "$tmp/window.log" ] && { echo "--- window"; grep -a -v "^$" "$tmp/window.log" | tail -n 30; }
  [ -f "$tmp/service.log" ] && { echo "--- service"; cat "$tmp/service.log"; }
}

# shellcheck disable=SC2046 # pkg-config's flags are separate words
cc -o "$tmp/service" "$root/tests/window/fake-notification-service.c" $(pkg-config --cflags --libs gio-2.0) ||
  fail "the stand-in service does not build"
kill_at_exit "$tmp/service.pid"
"$tmp/service" >"$tmp/service.log" 2>&1 &
service=$!
echo "$service" >"$tmp/service.pid"
sleep 0.5

run_host "$tmp/window.log" "$root/tests/window/notify-page.js"
# The page asks two seconds after it loads; the click comes straight back.
for _ in $(seq 150); do grep -aq CLICKED "$log" && break; sleep 0.1; done
kill -TERM "$host_pid" 2>/dev/null
wait_exit 30
kill "$service" && wait "$service" 2>/dev/null

grep -aq 'REFUSED {"err":"a notification needs the agent it is about"}' "$tmp/window.log" ||
  fail "a notification without its agent was not refused"
grep -aq 'NOTIFY {"ok":null}' "$tmp/window.log" || fail "notify.show did not answer"
grep -aq 'notify claude-code#1 needs you / Allow edit? / icon ' "$tmp/service.log" ||
  fail "the service did not get the notification with its text and the program's icon"
grep -aq 'CLICKED {"agent":"agent-7"}' "$tmp/window.log" || fail "the click did not come back to the page"
echo "notifications: all passed"
