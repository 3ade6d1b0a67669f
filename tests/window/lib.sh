# shellcheck shell=bash
# Sourced by the window tests: the virtual display and private session bus they run on, a private
# home, and the host started with only what the test sets up.
#
# start_window_test NAME LIMIT "$@" first runs the calling script again under xvfb-run and
# dbus-run-session, ended after LIMIT seconds; inside, it sets up:
#   root, exe        the repository and the program under test ($VEXLOR_EXE or build/vexlor)
#   tmp              a private folder, removed at exit with the host and the processes whose
#                    pid files were named with kill_at_exit
#   home, host_log   a private home with its XDG folders, and the host's own log in it
#   $tmp/tools       first on the host's PATH, for stand-in tools
# Messages start with NAME; the page's failures are its "<NAME in capitals> error" lines.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exe=${VEXLOR_EXE:-$root/build/vexlor}

start_window_test() {
  name=$1
  local limit=$2
  shift 2
  if [ "${1:-}" != --inside ]; then
    [ -x "$exe" ] || { echo "$name: $exe is not built"; exit 1; }
    # Bounded: a hung window must not hang the test run. A session bus of its own: one window per
    # user is kept through it, and a window the user has open must not answer for the test's.
    exec timeout -k 10 "$limit" xvfb-run -a -s "-screen 0 1600x1000x24" \
      dbus-run-session -- "$root/tests/window/${0##*/}" --inside
  fi

  tmp=$(mktemp -d "/tmp/vexlor-$name.XXXXXX")
  trap cleanup EXIT
  mkdir -p "$tmp/tools"
  use_home "$tmp/home"
  # The login shell the host asks for PATH: no profile, the test PATH as it is.
  cat >"$tmp/login-shell" <<'EOF'
#!/bin/sh
while [ "$#" -gt 1 ] && [ "$1" != -c ]; do shift; done
exec /bin/sh -c "$2"
EOF
  chmod +x "$tmp/login-shell"
  touch "$tmp/gitconfig"
}

use_home() {  # use_home DIR: the host's home from here on, with its XDG folders
  home=$1
  # shellcheck disable=SC2034 # read by the tests
  host_log=$home/.local/state/vexlor/vexlor.log
  mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$home/.local/state"
}

host_pid=
log=
pid_files=()
kill_at_exit() { pid_files+=("$@"); }  # kill_at_exit PIDFILE...: processes the test starts
cleanup() {
  [ -n "$host_pid" ] && kill -TERM "$host_pid" 2>/dev/null && sleep 1 && kill -KILL "$host_pid" 2>/dev/null
  local f
  for f in "${pid_files[@]}"; do
    [ -f "$f" ] && kill -KILL "$(cat "$f")" 2>/dev/null
  done
  rm -rf "$tmp"
}

# What a failure shows after its message; a test may define its own.
show_output() {
  [ -n "$log" ] && { echo "--- host output"; tail -n 60 "$log"; }
}
fail() {
  echo "$name: FAIL: $*"
  show_output
  exit 1
}
pass() { echo "$name: ok: $*"; }

host_vars() {  # sets vars to only what the test sets up, for env -i
  vars=(HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$tmp"
    PATH="$tmp/tools:/usr/bin:/bin" SHELL="$tmp/login-shell" LANG=C.UTF-8
    GIT_CONFIG_GLOBAL="$tmp/gitconfig" GIT_CONFIG_NOSYSTEM=1 DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
    DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" GDK_BACKEND=x11 NO_AT_BRIDGE=1 GTK_A11Y=none)
}
host_env() {  # host_env COMMAND...: runs COMMAND with only what the test sets up
  host_vars
  env -i "${vars[@]}" "$@"
}

run_host() {  # run_host LOGFILE [PAGE]: starts the window in the background with PAGE (or $page)
  log=$1
  host_vars
  # Started straight from here, not through a function's subshell, so host_pid is the program's
  # own and a signal to it reaches the program.
  env -i "${vars[@]}" "$exe" --test-script "${2:-$page}" >"$log" 2>&1 &
  host_pid=$!
}

wait_for() {  # wait_for PATTERN SECONDS: a line of the log, while the host lives
  local end=$((SECONDS + $2)) errors="${name^^} error"
  while ((SECONDS < end)); do
    grep -aqs -- "$1" "$log" && return 0
    grep -aqs "$errors" "$log" && fail "$(grep -a "$errors" "$log")"
    kill -0 "$host_pid" 2>/dev/null || { grep -aqs -- "$1" "$log" && return 0; fail "host exited early, before '$1'"; }
    sleep 0.1
  done
  fail "no '$1' within $2 s"
}

wait_exit() {  # wait_exit SECONDS: the host's exit code
  local end=$((SECONDS + $1))
  while kill -0 "$host_pid" 2>/dev/null; do
    ((SECONDS < end)) || fail "host still running after $1 s"
    sleep 0.05
  done
  wait "$host_pid"
  local code=$?
  host_pid=
  return $code
}
