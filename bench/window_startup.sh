#!/usr/bin/env bash
# The window's start-up time (process start to a page call answered by the host) and the resident
# memory of the whole program (host plus web view processes) idle with the page open, as the
# median of several runs under a virtual X server. Usage: bench/window_startup.sh [RUNS]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${VEXLOR_EXE:-$root/build/vexlor}
runs=${1:-7}
if [ "${2:-}" != --inside ]; then
  exec timeout 600 xvfb-run -a -s "-screen 0 1600x1000x24" "$root/bench/window_startup.sh" "$runs" --inside
fi

tmp=$(mktemp -d /tmp/vexlor-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

tree() {  # a process and all its descendants
  echo "$1"
  for child in $(pgrep -P "$1"); do tree "$child"; done
}
sum_kb() {  # sum_kb FIELD FILE PIDS...
  local field=$1 file=$2 total=0 kb
  shift 2
  for p in "$@"; do
    kb=$(awk -v f="$field:" '$1 == f { print $2; exit }' "/proc/$p/$file" 2>/dev/null)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for i in $(seq "$runs"); do
  home=$tmp/home$i
  mkdir -p "$home"
  start=$(date +%s%N)
  env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" \
    GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
    GTK_A11Y=none XDG_RUNTIME_DIR="$tmp" "$exe" --test-script "$root/bench/window_first_call.js" \
    >"$tmp/out$i" 2>&1 &
  pid=$!
  until grep -q "BENCH first-call" "$tmp/out$i"; do
    kill -0 "$pid" 2>/dev/null || { echo "run $i: the program ended early"; cat "$tmp/out$i"; exit 1; }
    sleep 0.005
  done
  echo $((($(date +%s%N) - start) / 1000000)) >>"$tmp/ms"
  sleep 5
  pids=$(tree "$pid")
  sum_kb VmRSS status $pids >>"$tmp/rss"
  sum_kb Pss smaps_rollup $pids >>"$tmp/pss"
  echo "run $i: $(tail -1 "$tmp/ms") ms, rss $(tail -1 "$tmp/rss") kB, pss $(tail -1 "$tmp/pss") kB ($(echo $pids | wc -w) processes)"
  kill -TERM "$pid"
  wait "$pid"
done
echo "median over $runs runs: first call $(median <"$tmp/ms") ms; idle memory rss $(median <"$tmp/rss") kB," \
  "pss $(median <"$tmp/pss") kB"
