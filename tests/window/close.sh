#!/usr/bin/env bash
# The window system's own close (its close button, Alt+F4), sent to the real window as a window
# manager sends it. With no agent working the page closes the window at once; a page that does not
# answer does not keep it open; with an agent working the page asks "1 agent is working. Close
# anyway?", the window stays while the user decides (past the host's wait for an answer), Cancel
# keeps it, and Close ends the program and the agent.
set -uo pipefail
# shellcheck source=tests/window/lib.sh
. "$(dirname "$0")/lib.sh"
start_window_test close 300 "$@"

show_output() {
  [ -n "$log" ] && { echo "--- page and host output"; grep -a "CLOSE\|vexlor" "$log" | tail -n 40; }
  [ -f "$host_log" ] && { echo "--- host log"; tail -n 20 "$host_log"; }
}

# A stand-in Claude Code that runs until it is ended, and an empty project.
project=$tmp/game
mkdir -p "$project"
kill_at_exit "$tmp/agent.pid"
cat >"$tmp/tools/claude" <<EOF
#!/bin/sh
if [ "\$1" = --version ]; then echo "2.0.14 (Claude Code)"; exit 0; fi
echo \$\$ > "$tmp/agent.pid"
while true; do echo "claude working"; sleep 0.5; done
EOF
chmod +x "$tmp/tools/claude"
page=$tmp/close-page.js
sed "s|@PROJECT@|$project|" "$root/tests/window/close-page.js" >"$page"

close_window() {  # as a window manager does on its close button or Alt+F4
  local window
  window=$(xwininfo -root -tree | awk '/"Vexlor"/ { print $1; exit }')
  [ -n "$window" ] || fail "no window named Vexlor"
  python3 "$root/tests/window/xinput.py" close "$window" || fail "could not send the close request"
}

unanswered="the page did not answer the request to close the window"
millis() { date +%s%3N; }

# --- No agent working: the page closes the window itself, without the host's wait.
run_host "$tmp/run1.log"
wait_for "CLOSE ready 1" 60
start=$(millis)
close_window
wait_exit 20 || fail "the host exited with $? after the window system's close"
took=$(($(millis) - start))
grep -aq "CLOSE requested 1" "$log" || fail "the page never heard the request to close"
! grep -aq "$unanswered" "$host_log" 2>/dev/null || fail "the host closed without the page's answer"
pass "no agent working: the page closed the window in $took ms, exit code 0"

# --- A page that hears nothing: the window closes anyway once the host stops waiting.
run_host "$tmp/run2.log"
wait_for "CLOSE ready 2" 60
start=$(millis)
close_window
wait_exit 20 || fail "the host exited with $? after closing an unanswering page"
took=$(($(millis) - start))
grep -aq "$unanswered" "$host_log" || fail "the host did not say it closed without an answer"
((took >= 1500)) || fail "the window closed after $took ms, before the host's wait was over"
pass "an unanswering page: the window closed after $took ms, exit code 0"

# --- An agent working: the page asks, and the window waits for the user's answer.
: >"$host_log"
run_host "$tmp/run3.log"
wait_for "CLOSE ready 3" 90
for _ in $(seq 100); do [ -s "$tmp/agent.pid" ] && break; sleep 0.1; done
agent=$(cat "$tmp/agent.pid" 2>/dev/null)
[ -n "$agent" ] && kill -0 "$agent" 2>/dev/null || fail "the stand-in agent is not running"
close_window
wait_for 'CLOSE asked "1 agent is working. Close anyway?"' 20
wait_for "CLOSE still_open" 20
wait_for "CLOSE cancelled" 20
kill -0 "$host_pid" 2>/dev/null || fail "the window closed while the page asked"
kill -0 "$agent" 2>/dev/null || fail "the agent ended while the page asked"
pass "an agent working: the page asked, and Cancel kept the window and the agent past the host's wait"
close_window
wait_for "CLOSE asked_again" 20
wait_exit 20 || fail "the host exited with $? after Close"
for _ in $(seq 50); do kill -0 "$agent" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$agent" 2>/dev/null || fail "the agent $agent outlived the window"
! grep -aq "$unanswered" "$host_log" || fail "the host closed without the page's answer"
pass "asked again, Close ended the program with 0 and the agent with it"
echo "close: all passed"
