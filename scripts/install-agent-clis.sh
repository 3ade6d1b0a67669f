#!/usr/bin/env bash
# Installs the pinned agent CLIs (tests/agent-clis) into .tools/agent-clis and prints their bin
# folder. Nothing is installed when the lock there matches the one already installed.
#   scripts/install-agent-clis.sh           install when needed, print the bin folder
#   scripts/install-agent-clis.sh --force   install again
set -euo pipefail
. "$(dirname "$0")/lib.sh"

src=$root/tests/agent-clis
dest=$root/.tools/agent-clis
stamp=$dest/.installed-lock-sha256

want=$(sha256sum "$src/package.json" "$src/package-lock.json" | sha256sum | cut -d' ' -f1)
if [ "${1:-}" != --force ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] &&
  [ -d "$dest/node_modules/.bin" ]; then
  echo "$dest/node_modules/.bin"
  exit 0
fi

node_ok || { echo "install-agent-clis: Node $node_minimum or newer is needed" >&2; exit 1; }

# A half-finished install must not pass for a good one: the stamp goes first and comes back last.
mkdir -p "$dest"
rm -f "$stamp"
cp "$src/package.json" "$src/package-lock.json" "$dest/"
# `npm ci` refuses this lock: Qwen Code's clipboard package names platform builds that were never
# published, so the lock cannot list them. `npm install` from the lock installs the same tree, and
# a lock it had to change means the pins no longer hold. The CLIs' own install scripts run: they
# put the platform binaries from the optional packages in place.
rm -rf "$dest/node_modules"
(cd "$dest" && npm install --no-audit --no-fund --loglevel=error >&2)
if ! cmp -s "$src/package-lock.json" "$dest/package-lock.json"; then
  echo "install-agent-clis: npm changed the lock; refresh it with" \
    "(cd tests/agent-clis && npm install --package-lock-only)" >&2
  exit 1
fi
echo "$want" >"$stamp"
echo "$dest/node_modules/.bin"
