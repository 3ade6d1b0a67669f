#!/usr/bin/env bash
# How fast a terminal of the window takes a flood of output: a stand-in agent, resumed at start
# in a remembered project, waits until its terminal is open and drawn, then prints MiB of coloured
# lines with cat and times it. The page acknowledges output once its terminal has parsed it, so
# the program is paced by the page. Medians of several runs under a virtual X server with a
# session bus of its own; with VEXLOR_BASELINE_EXE set every run measures that build too,
# alternating which goes first. Usage: bench/window_terminal_flood.sh [RUNS] [MiB]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${VEXLOR_EXE:-$root/build/vexlor}
baseline=${VEXLOR_BASELINE_EXE:-}
runs=${1:-5}
mib=${2:-8}
if [ "${3:-}" != --inside ]; then
  exec timeout 3600 xvfb-run -a -s "-screen 0 1600x1000x24" \
    dbus-run-session -- "$root/bench/window_terminal_flood.sh" "$runs" "$mib" --inside 2>/dev/null
fi

tmp=$(mktemp -d /tmp/vexlor-bench.XXXXXX)
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill -KILL "$host_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Lines as agent tools print them: a coloured number, then text.
python3 - "$tmp/flood.txt" "$mib" <<'EOF'
import random, sys
random.seed(1)
lines, size, i = [], int(sys.argv[2]) << 20, 0
while size > 0:
    line = "\x1b[3%dm%06d\x1b[0m %s\r\n" % (i % 8, i, "".join(random.choice("abcdefghij klmnop") for _ in range(80)))
    lines.append(line)
    size -= len(line)
    i += 1
open(sys.argv[1], "w").write("".join(lines))
EOF
mkdir -p "$tmp/tools"
cat >"$tmp/tools/claude" <<EOF
#!/bin/sh
if [ "\$1" = "--version" ]; then echo "9.9.9"; exit 0; fi
echo "stand-in agent waiting"
while [ ! -e "$tmp/go" ]; do sleep 0.05; done
start=\$(date +%s%N)
cat "$tmp/flood.txt"
echo "\$(( (\$(date +%s%N) - start) / 1000000 ))" >"$tmp/ms"
exec cat
EOF
chmod +x "$tmp/tools/claude"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# flood NAME EXE: one start; appends the milliseconds to $tmp/NAME.
flood() {
  local name=$1 program=$2 home renderer before
  home=$(mktemp -d "$tmp/home.XXXXXX")
  mkdir -p "$home/project" "$home/.local/state/vexlor"
  cat >"$home/.local/state/vexlor/state.json" <<EOF
{"version": 1, "data": {"projects": {"current": "$home/project", "recent": ["$home/project"]},
 "agents": {"$home/project": [{"id": "flood", "provider": "claude", "command": "claude",
   "folder": "$home/project", "label": "", "task": "", "assignment": "", "status": "idle"}]},
 "page": {"resume_after_restart": ["flood"]}}}
EOF
  rm -f "$tmp/go" "$tmp/ms"
  env -i HOME="$home" XDG_RUNTIME_DIR="$home" PATH="$tmp/tools:/usr/bin:/bin" SHELL=/bin/sh LANG=C.UTF-8 \
    DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    GDK_BACKEND=x11 NO_AT_BRIDGE=1 GTK_A11Y=none \
    "$program" --test-script "$root/bench/window_terminal_page.js" >"$home.out" 2>&1 &
  host_pid=$!
  for _ in $(seq 600); do grep -q "BENCH terminal" "$home.out" && break; sleep 0.1; done
  renderer=$(grep -a -o "BENCH terminal [a-z]*" "$home.out" | cut -d' ' -f3)
  [ -n "$renderer" ] || { echo "$name: the terminal never opened"; cat "$home.out"; exit 1; }
  before=$(cut -d' ' -f1 /proc/loadavg)
  touch "$tmp/go"
  for _ in $(seq 1200); do [ -s "$tmp/ms" ] && break; sleep 0.1; done
  [ -s "$tmp/ms" ] || { echo "$name: the flood did not end within 120 s"; exit 1; }
  local ms
  ms=$(cat "$tmp/ms")
  echo "$ms" >>"$tmp/$name"
  printf "%-8s load %5s  %s renderer  %6d ms  %5.1f MB/s\n" "$name" "$before" "$renderer" "$ms" \
    "$(awk -v m="$mib" -v t="$ms" 'BEGIN { print m * 1.048576 / (t / 1000) }')"
  kill -TERM "$host_pid"
  wait "$host_pid"
  host_pid=
  rm -rf "$home" "$home.out"
}

names=(new)
[ -n "$baseline" ] && names=(baseline new)
for i in $(seq "$runs"); do
  order=("${names[@]}")
  ((i % 2 == 0)) && [ ${#names[@]} = 2 ] && order=(new baseline)
  for name in "${order[@]}"; do
    if [ "$name" = baseline ]; then flood baseline "$baseline"; else flood new "$exe"; fi
  done
done
echo
for name in "${names[@]}"; do
  ms=$(median <"$tmp/$name")
  echo "$name: median $ms ms for $mib MiB, $(awk -v m="$mib" -v t="$ms" 'BEGIN { printf "%.1f", m * 1.048576 / (t / 1000) }') MB/s"
done
