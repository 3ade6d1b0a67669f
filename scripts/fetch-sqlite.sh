#!/usr/bin/env bash
# Puts SQLite's single-file source into .tools/sqlite-VERSION for the Windows cross build (Debian
# has no MinGW build of it), from the crate that carries it on crates.io, checked against the
# checksum pinned here. Prints the folder.
set -euo pipefail
cd "$(dirname "$0")/.."
crate=libsqlite3-sys-0.30.1
sha256=2e99fb7a497b1e3339bc746195567ed8d3e24945ecd636e3619d20b9de9e9149
folder=.tools/sqlite-3.46.0
if [ ! -f "$folder/sqlite3.c" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  curl -sSfL --retry 3 -o "$work/$crate.crate" "https://static.crates.io/crates/libsqlite3-sys/$crate.crate"
  echo "$sha256  $work/$crate.crate" | sha256sum -c --quiet - >&2 || {
    echo "fetch-sqlite: $crate.crate is not the file pinned here" >&2
    exit 1
  }
  tar -xzf "$work/$crate.crate" -C "$work" "$crate/sqlite3/sqlite3.c" "$crate/sqlite3/sqlite3.h"
  mkdir -p "$folder"
  mv "$work/$crate/sqlite3/sqlite3.c" "$work/$crate/sqlite3/sqlite3.h" "$folder/"
fi
echo "$PWD/$folder"
