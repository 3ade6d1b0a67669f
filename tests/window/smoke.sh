#!/usr/bin/env bash
# Opens the real window under a virtual X server and checks it end to end: size, frame and
# position, the page from the embedded table and its bridge, the permission list, links to the
# default browser, a real terminal session ended with the window, local storage kept between
# runs, and the terminal keys (copy, paste, interrupt, find, zoom) with the desktop's clipboard.
# Leaves screenshots in tests/window/output/.
set -uo pipefail
# shellcheck source=tests/window/lib.sh
. "$(dirname "$0")/lib.sh"
start_window_test smoke 300 "$@"
output=$root/tests/window/output
page=$root/tests/window/smoke-page.js

# A stand-in agent and a stand-in default browser.
mkdir -p "$home/.local/share/applications" "$output"
kill_at_exit "$tmp/session.pid"
cat >"$tmp/tools/smoke-agent" <<EOF
#!/bin/sh
echo \$\$ > "$tmp/session.pid"
echo "smoke-agent running"
while [ ! -e "$tmp/go" ]; do sleep 0.1; done
echo "smoke-agent go"
exec sleep 300
EOF
cat >"$tmp/tools/smoke-browser" <<EOF
#!/bin/sh
echo "\$1" >> "$tmp/opened"
EOF
chmod +x "$tmp/tools/smoke-agent" "$tmp/tools/smoke-browser"
cat >"$home/.local/share/applications/smoke-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Smoke Browser
Exec=$tmp/tools/smoke-browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
EOF
cat >"$home/.config/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/http=smoke-browser.desktop
x-scheme-handler/https=smoke-browser.desktop
EOF

expect() {  # expect TAG JSON: the page reported exactly this
  local got
  got=$(grep -m1 "SMOKE $1 " "$log" | sed "s/.*SMOKE $1 //")
  # As JSON values: the order of an object's keys is not part of an answer (it differs once the
  # web view has an accessibility bus).
  python3 -c 'import json, sys; sys.exit(json.loads(sys.argv[1]) != json.loads(sys.argv[2]))' "$got" "$2" 2>/dev/null ||
    fail "$1: expected $2, got ${got:-nothing}"
  pass "$1 $2"
}

# --- A display that cannot be opened: a clear message and a failing exit code, no fallback.
env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY=:2999 "$exe" >"$tmp/nodisplay.log" 2>&1
code=$?
((code != 0)) && grep -q "could not open the window" "$tmp/nodisplay.log" ||
  { cat "$tmp/nodisplay.log"; fail "an unusable display gave exit code $code"; }
pass "an unusable display fails with exit code $code: $(grep 'could not open' "$tmp/nodisplay.log")"

# --- First run: the window, the page, the bridge, a session.
run_host "$tmp/run1.log"
wait_for "SMOKE ready" 60

version=$(node -p "require('$root/package.json').version")
expect location '"vexlor://app/"'
expect app_info "{\"ok\":{\"version\":\"$version\",\"os\":\"linux\",\"arch\":\"x86_64\"}}"
expect is_maximized '{"ok":false}'
expect outside_list '{"err":"command process.exit not found"}'
expect wrong_key '{"err":"request refused: wrong key"}'
expect file_link '{"err":"only http, https, mailto and tel links can be opened, not file:"}'
expect bad_args '{"err":"invalid args `title` for command `dialog.open`: command dialog.open missing required key title"}'
expect status_bar "\"v$version, linux x86_64\""
expect still_home '"vexlor://app/"'


window=$(xwininfo -root -tree | awk '/"Vexlor"/ { print $1; exit }')
[ -n "$window" ] || fail "no window named Vexlor"
info=$(xwininfo -id "$window")
field() { echo "$info" | awk -F: -v k="$1" '$1 ~ k { gsub(/ /, "", $2); print $2; exit }'; }
size="$(field Width)x$(field Height)"
position="$(field 'Absolute upper-left X'),$(field 'Absolute upper-left Y')"
[ "$size" = 1440x900 ] || fail "window is $size, expected 1440x900"
[ "$position" = 80,50 ] || fail "window is at $position, expected centred at 80,50 on 1600x1000"
pass "window 1440x900 centred at $position"
motif=$(xprop -id "$window" _MOTIF_WM_HINTS)
flags=$(echo "$motif" | sed -n 's/.*= *//p' | cut -d, -f1)
decorations=$(echo "$motif" | sed -n 's/.*= *//p' | cut -d, -f3 | tr -d ' ')
(((flags & 2) != 0)) && [ "$decorations" = 0x0 ] || fail "window asks for decorations: $motif"
pass "no decorations ($motif)"
xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: 1000 by 640" ||
  fail "minimum size not 1000x640: $(xprop -id "$window" WM_NORMAL_HINTS)"
pass "minimum size 1000x640"
wm_class=$(xprop -id "$window" WM_CLASS)
desktop_class=$(sed -n 's/^StartupWMClass=//p' "$root/host/packaging/com.vexlor.studio.desktop")
[[ $wm_class == *"\"$desktop_class\""* ]] || fail "window class $wm_class does not match the desktop entry's $desktop_class"
pass "window class matches the desktop entry: $wm_class"

# A second start brings this window to the front and ends at once; the first one logs it.
windows_before=$(xwininfo -root -tree | grep -c '"Vexlor"')
second_start=$SECONDS
host_env "$exe" >"$tmp/second.log" 2>&1 </dev/null || fail "a second start exited with $?: $(cat "$tmp/second.log")"
((SECONDS - second_start < 10)) || fail "a second start took $((SECONDS - second_start)) s"
for _ in $(seq 50); do grep -q "started again: bringing the window to the front" "$host_log" 2>/dev/null && break; sleep 0.1; done
grep -q "started again: bringing the window to the front" "$host_log" ||
  fail "the first window was not asked to the front; its log: $(cat "$host_log" 2>/dev/null)"
windows=$(xwininfo -root -tree | grep -c '"Vexlor"')
[ "$windows" = "$windows_before" ] || fail "$windows windows named Vexlor after a second start, $windows_before before"
pass "a second start exited with 0 and brought the first window to the front (in $host_log)"

# A painted page has text and lines; a blank web view is one flat colour. The first frame may
# trail the page's readiness on a busy machine.
colours=0
for _ in $(seq 30); do
  import -window root "$output/window.png" || fail "no screenshot"
  colours=$(convert "$output/window.png" -crop 1440x900+80+50 -format %k info:)
  ((colours > 2)) && break
  # Before the page paints the window shows the page's colour, never white.
  early=$(convert "$output/window.png" -format "%[hex:p{100,100}]" info:)
  [ "$early" = 121110 ] || fail "before the page painted the window showed #$early, not #121110"
  sleep 0.5
done
((colours > 2)) || fail "the window shows $colours colour(s): the page did not paint"
pass "the page painted ($colours colours); screenshot in $output/window.png"

xinput() { python3 "$root/tests/window/xinput.py" "$@" || fail "synthetic input failed"; }
geometry() {  # geometry WINDOW: "X Y WIDTH HEIGHT"
  xwininfo -id "$1" | awk -F: '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    /Width/ { w = $2 } /Height/ { h = $2 } END { print x + 0, y + 0, w + 0, h + 0 }'
}

xinput move 150 100 keydown Control_L press release keyup Control_L
for _ in $(seq 50); do [ "$(wc -l <"$tmp/opened" 2>/dev/null)" = 2 ] && break; sleep 0.1; done
opened=$(sort "$tmp/opened" 2>/dev/null | tr '\n' ' ')
[ "$opened" = "https://example.com/smoke-blank https://example.com/smoke-ctrl " ] ||
  fail "the default browser got '$opened', expected the _blank and the Ctrl-clicked link only"
pass "_blank and Ctrl-clicked links opened in the default browser, the plain one refused"
# The host collects its orphans: a link's handler must not be left to it as a zombie.
program=$(pgrep -n -f -- "--test-script $page")
[ -n "$program" ] || fail "no running program found"
for _ in $(seq 50); do
  zombies=$(ps -o stat= --ppid "$program" | grep -c '^Z')
  [ "$zombies" = 0 ] && break
  sleep 0.1
done
[ "$zombies" = 0 ] || fail "$zombies zombie processes of the host after opening links: $(ps -o pid,stat,comm --ppid "$program")"
pass "the links' handlers left no zombie behind"

# A press on the page that asks for a drag moves the window with the pointer.
xinput move 800 300 press
wait_for "SMOKE drag" 20
expect drag '{"ok":null}'
xinput sleep 0.3 move 850 330 sleep 0.3 move 900 360 sleep 0.3 release sleep 0.5
read -r x y _ < <(geometry "$window")
[ "$x,$y" = 180,110 ] || fail "after dragging by 100,60 the window is at $x,$y, expected 180,110"
pass "window.start_dragging moved the window with the pointer to $x,$y"

answer_dialog() {  # answer_dialog KEY [TITLE]: press KEY in the dialog that is up next
  local dialog='' title=${2:-Vexlor}
  for _ in $(seq 100); do
    dialog=$(xwininfo -root -tree | awk -v main="$window" -v t="\"$title\"" 'index($0, t) && $1 != main { print $1; exit }')
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no message box appeared"
  read -r dx dy dw dh < <(geometry "$dialog")
  sleep 0.5
  xinput move $((dx + dw / 2)) $((dy + dh / 2)) sleep 0.2 key "$1"
}
answer_dialog Return
wait_for "SMOKE confirm_ok" 20
expect confirm_ok true
answer_dialog Escape
wait_for "SMOKE confirm_cancel" 20
expect confirm_cancel false
answer_dialog Escape "Smoke folder"
wait_for "SMOKE folder_cancel" 20
expect folder_cancel '{"ok":null}'
answer_dialog Return "Smoke folder"
wait_for "SMOKE folder_chosen" 20
expect folder_chosen '{"ok":"/usr/share"}'

wait_for "SMOKE session" 30
session=$(cat "$tmp/session.pid")
kill -0 "$session" 2>/dev/null || fail "the session's process $session is not running"
pass "session process $session runs"
touch "$tmp/go"
wait_exit 30 || fail "host exited with $? after window.close"
pass "closing the window ended the program with 0"
for _ in $(seq 20); do kill -0 "$session" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$session" 2>/dev/null || fail "the session's process $session outlived the window"
pass "the session's process ended with the window"

# --- Second run: local storage kept; the page restarts the program, whose third run closes
# its window itself. The restarted program writes to the same log.
run_host "$tmp/run2.log"
wait_for 'SMOKE run 2' 60
wait_exit 60 || fail "second run exited with $?"
expect storage '"kept"'
# A refused restart answers before anything ends (and this run would not have exited); a granted
# one ends the window right after its answer, so the page may not get to print it.
if grep -q "SMOKE restart " "$log"; then
  expect restart '{"ok":null}'
else
  pass "restart granted: the window ended before the page printed the answer"
fi
pass "local storage kept across runs; process.restart ended this run with 0"
for _ in $(seq 600); do grep -q "SMOKE run 3" "$log" && break; sleep 0.1; done
grep -q "SMOKE run 3" "$log" || fail "the restarted program did not come up"
restarted=$(pgrep -n -f -- "--test-script $page")
for _ in $(seq 300); do [ -n "$restarted" ] && kill -0 "$restarted" 2>/dev/null || break; sleep 0.1; done
[ -z "$restarted" ] || ! kill -0 "$restarted" 2>/dev/null || { kill -KILL "$restarted"; fail "restarted program still running"; }
pass "the restarted program came up with the same arguments and window.close ended it"

# --- The terminal keys, pressed through the X server in a real terminal of the window, against
# the desktop's clipboard as another program holds and reads it. What they did is read from the
# agent and the clipboard, whichever renderer draws the terminal.
# shellcheck disable=SC2046 # pkg-config's flags are separate words
cc -o "$tmp/clipboard" "$root/tests/window/clipboard.c" $(pkg-config --cflags --libs gtk4) ||
  fail "the clipboard stand-in does not build"
clipboard_get() { "$tmp/clipboard" get 2>/dev/null; }
clipboard_set() {  # holds TEXT on the clipboard in the background until the next one takes it
  "$tmp/clipboard" set "$1" &
  sleep 0.5
}
# A stand-in agent with bracketed paste on, as agent tools have it. It notes its terminal's size
# and draws its screen again at each change (the word to copy in the top left cell), and notes
# each read from its terminal and each interrupt.
cat >"$tmp/tools/claude" <<EOF
#!/usr/bin/python3
import os, signal, sys, termios
if sys.argv[1:] == ["--version"]:
    print("9.9.9")
    sys.exit(0)
log = open("$tmp/keys-input.log", "a", buffering=1)
def draw(*_):
    size = os.get_terminal_size(0)
    log.write("SIZE %d %d\\n" % (size.columns, size.lines))
    sys.stdout.write("\\x1b[?2004h\\x1b[2J\\x1b[HCOPY-ME-4711 is the word to copy\\r\\nkeys-agent ready\\r\\n")
    sys.stdout.flush()
signal.signal(signal.SIGINT, lambda *_: log.write("SIGINT\\n"))
signal.signal(signal.SIGWINCH, draw)
attrs = termios.tcgetattr(0)
attrs[3] &= ~(termios.ICANON | termios.ECHO)
termios.tcsetattr(0, termios.TCSANOW, attrs)
draw()
while True:
    data = os.read(0, 4096)
    if not data:
        break
    log.write(data.hex() + "\\n")
EOF
chmod +x "$tmp/tools/claude"
: >"$tmp/keys-input.log"
received() {  # what the agent read so far, as one Python bytes literal
  python3 -c 'import sys, re; print(repr(b"".join(bytes.fromhex(l) for l in open(sys.argv[1]).read().split("\n") if re.fullmatch("[0-9a-f]+", l))))' \
    "$tmp/keys-input.log"
}
wait_received() {  # wait_received TEXT: the agent read TEXT
  for _ in $(seq 100); do received | grep -qF -- "$1" && return 0; sleep 0.1; done
  fail "the agent never read $1; it read $(received)"
}
agent_size() { grep '^SIZE ' "$tmp/keys-input.log" | tail -n 1 | cut -d' ' -f2-; }
latest() { grep "SMOKE $1 " "$log" | tail -n 1 | sed "s/.*SMOKE $1 //"; }
wait_latest() {  # wait_latest TAG JSON: the page's last report of TAG is JSON
  for _ in $(seq 100); do [ "$(latest "$1")" = "$2" ] && return 0; sleep 0.1; done
  fail "the page's $1 is $(latest "$1"), not $2"
}
chord() {  # chord MODIFIER... KEY: presses KEY with the modifiers held
  local key=${*: -1} mods=("${@:1:$#-1}") steps=()
  for m in "${mods[@]}"; do steps+=(keydown "$m"); done
  steps+=(key "$key")
  for m in "${mods[@]}"; do steps+=(keyup "$m"); done
  xinput "${steps[@]}" sleep 0.3
}

# A remembered project whose one agent the page resumes at start.
use_home "$tmp/home-keys"
mkdir -p "$home/project" "$home/.local/state/vexlor"
cat >"$home/.local/state/vexlor/state.json" <<EOF
{"version": 1, "data": {"projects": {"current": "$home/project", "recent": ["$home/project"]},
 "agents": {"$home/project": [{"id": "keys", "provider": "claude", "command": "claude",
   "folder": "$home/project", "label": "", "task": "", "assignment": "", "status": "idle"}]},
 "page": {"resume_after_restart": ["keys"]}}}
EOF
run_host "$tmp/keys.log" "$root/tests/window/keys-page.js"
wait_for "SMOKE screen \[" 60
for _ in $(seq 100); do [ -n "$(agent_size)" ] && break; sleep 0.1; done
# The terminal fits itself to its pane once drawn: let the size settle.
sleep 1.5
window=$(xwininfo -root -tree | awk '/Vexlor"/ { print $1; exit }')
[ -n "$window" ] || fail "no window named Vexlor"
read -r wx wy _ < <(geometry "$window")
read -r sx sy sw sh < <(latest screen | tr -d '[]' | tr ',' ' ')
read -r cols rows < <(agent_size)
[ -n "$cols" ] && [ -n "$sw" ] || fail "no terminal size ($(agent_size)) or screen ($(latest screen))"
# The word's middle: the sixth of its cells, in the top row.
x=$((wx + sx + sw * 11 / (2 * cols)))
y=$((wy + sy + sh / (2 * rows)))

# The terminal shows the agent's screen: its cells hold more than the background and the cursor.
import -window root "$output/terminal-keys.png" || fail "no screenshot"
shown=$(convert "$output/terminal-keys.png" -crop "${sw}x$((sh / rows * 2))+$((wx + sx))+$((wy + sy))" -format %k info:)
((shown > 2)) || fail "the terminal's top rows show $shown colour(s): the agent's text is not drawn"
pass "the terminal draws the agent's screen ($shown colours in its top rows, ${cols}x$rows cells)"

select_word() {  # a double click selects the word under the pointer
  xinput move "$x" "$y" sleep 0.2 press release press release sleep 0.4
}
select_word
chord Control_L Shift_L c
[ "$(clipboard_get)" = COPY-ME-4711 ] || fail "Ctrl+Shift+C put '$(clipboard_get)' on the clipboard"
pass "Ctrl+Shift+C copied the selected word to the desktop's clipboard"

clipboard_set "shift-paste-1"
chord Control_L Shift_L v
wait_received '\x1b[200~shift-paste-1\x1b[201~'
pass "Ctrl+Shift+V pasted the desktop's clipboard, in bracketed-paste marks"
clipboard_set "plain-paste-2"
chord Control_L v
wait_received '\x1b[200~plain-paste-2\x1b[201~'
pass "Ctrl+V pasted the desktop's clipboard, in bracketed-paste marks"

clipboard_set "not-copied-yet"
select_word
chord Control_L c
[ "$(clipboard_get)" = COPY-ME-4711 ] || fail "Ctrl+C with a selection put '$(clipboard_get)' on the clipboard"
grep -q SIGINT "$tmp/keys-input.log" && fail "Ctrl+C with a selection interrupted the agent"
received | grep -qF '\x03' && fail "Ctrl+C with a selection sent ^C to the agent"
# Cleared: a copy key now finds nothing to copy and leaves the clipboard as it is.
clipboard_set "after-the-copy"
chord Control_L Shift_L c
[ "$(clipboard_get)" = after-the-copy ] || fail "the selection outlived Ctrl+C: '$(clipboard_get)' was copied"
pass "Ctrl+C with a selection copied it and cleared the selection, and left the agent alone"
chord Control_L c
for _ in $(seq 50); do grep -q SIGINT "$tmp/keys-input.log" && break; sleep 0.1; done
grep -q SIGINT "$tmp/keys-input.log" || fail "Ctrl+C without a selection did not interrupt the agent"
pass "Ctrl+C without a selection interrupted the agent"

chord Control_L Shift_L f
wait_latest find true
xinput key Escape sleep 0.3
wait_latest find false
pass "Ctrl+Shift+F opened the find bar (Escape closed it)"

# A larger font leaves fewer cells: the agent's terminal shrinks.
before="$cols $rows"
chord Control_L equal
for _ in $(seq 50); do [ "$(agent_size)" != "$before" ] && break; sleep 0.1; done
read -r cols2 rows2 < <(agent_size)
((cols2 < cols && rows2 < rows)) || fail "after Ctrl+= the agent's terminal is $(agent_size), was $before"
settings=$home/.config/vexlor/settings.json
for _ in $(seq 50); do grep -q '"terminal_font_size": *13.5' "$settings" 2>/dev/null && break; sleep 0.1; done
grep -q '"terminal_font_size": *13.5' "$settings" || fail "the host did not keep the zoomed size: $(cat "$settings" 2>/dev/null)"
pass "Ctrl+= zoomed the terminal from ${cols}x$rows to ${cols2}x$rows2 cells and the host kept 13.5"
kill -TERM "$host_pid"
wait_exit 30 || fail "host exited with $? after SIGTERM"
pass "the window with a running agent ended on SIGTERM with 0"
echo "smoke: all passed"
