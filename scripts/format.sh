#!/usr/bin/env bash
# Formats the host's C++ with clang-format (host/.clang-format). With --check, changes nothing
# and fails naming each file that is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$clang_format" ] || { echo "format: clang-format is not installed (scripts/setup.sh)"; exit 1; }

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
  'host/*.cpp' 'host/*.hpp' | sort -u)
# Deleted but not yet committed files are listed by git too.
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done

if [ "${1:-}" = "--check" ]; then
  unformatted=()
  for f in "${existing[@]}"; do
    "$clang_format" --style=file:host/.clang-format "$f" | cmp -s - "$f" || unformatted+=("$f")
  done
  if ((${#unformatted[@]})); then
    printf 'format: not formatted: %s\n' "${unformatted[@]}"
    echo "format: run scripts/format.sh to fix"
    exit 1
  fi
  exit 0
fi
"$clang_format" --style=file:host/.clang-format -i "${existing[@]}"
