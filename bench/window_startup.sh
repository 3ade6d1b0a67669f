#!/usr/bin/env bash
# The window's start-up time (process start to a page call answered by the host) and the memory
# of the host and its web view idle with the page open, as medians of several runs under a virtual
# X server with a session bus of its own. Each run starts the window three times:
#   fresh    a new home folder (the project chooser);
#   agents0  a remembered project with no agents (the workspace);
#   agents20 the same project with 20 remembered agents that the page resumes at start, each a
#            stand-in program idle at its prompt, measured once all 20 run.
# Each start gives its time to the first call and its memory 5 s later.
# Memory is given as RSS, PSS and UNIQUE (bench/program_memory.py: each page once, whoever else
# maps it; PSS drops while other programs map the same libraries).
# With VEXLOR_BASELINE_EXE set, every run measures that build too, alternating which goes first,
# so both see the same machine. VEXLOR_BENCH_LOGIN_SECONDS makes the user's login shell, which
# the host asks for PATH, take that long, as a profile that sets up a version manager does (0 by
# default); VEXLOR_BENCH_SCENARIOS picks scenarios ("fresh" alone, say). Usage:
# bench/window_startup.sh [RUNS]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${VEXLOR_EXE:-$root/build/vexlor}
baseline=${VEXLOR_BASELINE_EXE:-}
runs=${1:-5}
agents=20
if [ "${2:-}" != --inside ]; then
  exec timeout 3600 xvfb-run -a -s "-screen 0 1600x1000x24" \
    dbus-run-session -- "$root/bench/window_startup.sh" "$runs" --inside 2>/dev/null
fi

tmp=$(mktemp -d /tmp/vexlor-bench.XXXXXX)
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill -KILL "$host_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# The stand-in agent: answers a version query, notes that it runs, then waits for input.
mkdir -p "$tmp/tools"
cat >"$tmp/tools/claude" <<EOF
#!/bin/sh
if [ "\$1" = "--version" ]; then echo "9.9.9"; exit 0; fi
echo "\$\$" >> "$tmp/started"
echo "stand-in agent waiting"
exec cat
EOF
chmod +x "$tmp/tools/claude"
# The user's login shell: no profile, only the time one takes to read.
cat >"$tmp/login-shell" <<EOF
#!/bin/sh
sleep ${VEXLOR_BENCH_LOGIN_SECONDS:-0}
while [ "\$#" -gt 1 ] && [ "\$1" != -c ]; do shift; done
exec /bin/sh -c "\$2"
EOF
chmod +x "$tmp/login-shell"

# seed HOME AGENTS: a remembered project with AGENTS agents, all marked to be resumed.
seed() {
  mkdir -p "$1/project" "$1/.local/state/vexlor"
  python3 - "$1/project" "$2" >"$1/.local/state/vexlor/state.json" <<'EOF'
import json, sys
project, count = sys.argv[1], int(sys.argv[2])
agents = [{"id": f"bench-{i}", "provider": "claude", "command": "claude", "folder": project,
           "label": f"agent {i}", "task": "", "assignment": "", "status": "idle"} for i in range(count)]
data = {"projects": {"current": project, "recent": [project]}, "agents": {project: agents},
        "page": {"resume_after_restart": [a["id"] for a in agents]}}
print(json.dumps({"version": 1, "data": data}))
EOF
}

tree() {  # a process and all its descendants
  echo "$1"
  for child in $(pgrep -P "$1"); do tree "$child"; done
}
# The program's own processes: the host, WebKit's processes and their sandbox (bubblewrap and
# its bus proxy); not the sessions'.
own() {
  for p in $(tree "$1"); do
    case $(readlink "/proc/$p/exe" 2>/dev/null) in
    "$(readlink -f "$2")" | */WebKit*Process | */bwrap | */xdg-dbus-proxy) echo "$p" ;;
    esac
  done
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
load() { cut -d' ' -f1 /proc/loadavg; }

# measure NAME EXE SCENARIO: one start; appends "ms rss pss unique host_rss" to $tmp/NAME.SCENARIO.
measure() {
  local name=$1 program=$2 scenario=$3 home out start ms before
  home=$(mktemp -d "$tmp/home.XXXXXX")
  out=$home.out
  case $scenario in
  agents0) seed "$home" 0 ;;
  agents20) seed "$home" "$agents" ;;
  esac
  : >"$tmp/started"
  before=$(load)
  start=$(date +%s%N)
  env -i HOME="$home" XDG_RUNTIME_DIR="$home" PATH="$tmp/tools:/usr/bin:/bin" SHELL="$tmp/login-shell" LANG=C.UTF-8 \
    DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    GDK_BACKEND=x11 NO_AT_BRIDGE=1 GTK_A11Y=none \
    "$program" --test-script "$root/bench/window_first_call.js" >"$out" 2>&1 &
  host_pid=$!
  until grep -q "BENCH first-call" "$out"; do
    kill -0 "$host_pid" 2>/dev/null || { echo "$name $scenario: the program ended early"; cat "$out"; exit 1; }
    sleep 0.005
  done
  ms=$((($(date +%s%N) - start) / 1000000))
  if [ "$scenario" = agents20 ]; then
    for _ in $(seq 600); do [ "$(wc -l <"$tmp/started")" -ge "$agents" ] && break; sleep 0.1; done
    [ "$(wc -l <"$tmp/started")" -ge "$agents" ] || { echo "$name: only $(wc -l <"$tmp/started") agents started"; exit 1; }
  fi
  sleep 5
  local pids rss pss unique host_rss
  pids=$(own "$host_pid" "$program")
  read -r rss pss unique < <(python3 "$root/bench/program_memory.py" $pids)
  host_rss=$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$host_pid/status")
  echo "$ms $rss $pss $unique $host_rss" >>"$tmp/$name.$scenario"
  printf "%-8s %-8s load %5s  first call %5s ms  rss %6d  pss %6d  unique %6s  host rss %6d kB  (%d processes)\n" \
    "$name" "$scenario" "$before" "$ms" "$rss" "$pss" "$unique" \
    "$host_rss" "$(echo $pids | wc -w)"
  kill -TERM "$host_pid"
  wait "$host_pid"
  host_pid=
  rm -rf "$home" "$out"
}

read -ra scenarios <<<"${VEXLOR_BENCH_SCENARIOS:-fresh agents0 agents20}"
names=(new)
[ -n "$baseline" ] && names=(baseline new)
program() { if [ "$1" = baseline ]; then echo "$baseline"; else echo "$exe"; fi; }
for i in $(seq "$runs"); do
  order=("${names[@]}")
  # Alternate which build goes first, so a drift of the machine's load falls on both.
  ((i % 2 == 0)) && [ ${#names[@]} = 2 ] && order=(new baseline)
  for name in "${order[@]}"; do
    for scenario in "${scenarios[@]}"; do measure "$name" "$(program "$name")" "$scenario"; done
  done
done

col() { awk -v c="$1" '{ print $c }' "$2" | median; }
per_agent() { awk -v a="$1" -v b="$2" -v n="$agents" 'BEGIN { if (a == "-" || b == "-") print "-"; else print int((b - a) / n) }'; }
echo
echo "medians over $runs runs (kB; load average at the end $(load)):"
for name in "${names[@]}"; do
  echo "$name:"
  for scenario in "${scenarios[@]}"; do
    f=$tmp/$name.$scenario
    printf "  %-8s first call %5s ms  rss %6s  pss %6s  unique %6s  host rss %6s\n" "$scenario" "$(col 1 "$f")" \
      "$(col 2 "$f")" "$(col 3 "$f")" "$(col 4 "$f")" "$(col 5 "$f")"
  done
  none=$tmp/$name.agents0 many=$tmp/$name.agents20
  [ -f "$none" ] && [ -f "$many" ] && echo "  per agent: pss $(per_agent "$(col 3 "$none")" "$(col 3 "$many")")" \
    "unique $(per_agent "$(col 4 "$none")" "$(col 4 "$many")")"
done
