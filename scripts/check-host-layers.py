#!/usr/bin/env python3
"""Checks that includes between the folders of host/src only point down the layer order.

A file may include files of its own folder and of folders on lower layers; an include of a
higher layer or of another folder on the same layer is named, and so is any cycle between
folders. Exits non-zero when there is anything to name.
"""

import re
import sys
from pathlib import Path

# Top to bottom; folders on one line are one layer and do not include each other.
LAYERS = [
    ["app"],
    ["window", "serve"],
    ["update"],
    ["sessions", "agents", "git", "files"],
    ["bridge", "page"],
    ["base"],
    ["platform"],
]
LEVEL = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".in"}


def folder_graph(src: Path) -> tuple[dict[str, set[str]], list[str]]:
    graph: dict[str, set[str]] = {}
    problems: list[str] = []
    for path in sorted(src.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(src)
        if len(relative.parts) < 2:
            problems.append(f"{relative}: lies outside every layer folder")
            continue
        here = relative.parts[0]
        if here not in LEVEL:
            problems.append(f"{relative}: folder {here}/ has no place in the layer order")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for line_number, target in numbered_includes(text):
            there = target.split("/", 1)[0] if "/" in target else None
            if there is None or there == here:
                continue  # generated headers (build_config.hpp) and the folder's own files
            where = f"{relative}:{line_number}"
            if there not in LEVEL:
                problems.append(f'{where}: includes "{target}" from {there}/, which has no place in the order')
                continue
            graph.setdefault(here, set()).add(there)
            if LEVEL[there] < LEVEL[here]:
                problems.append(f'{where}: {here} -> {there} points up ("{target}")')
            elif LEVEL[there] == LEVEL[here]:
                problems.append(f'{where}: {here} -> {there} points sideways within one layer ("{target}")')
    return graph, problems


def numbered_includes(text: str):
    for match in INCLUDE.finditer(text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1)


def cycles(graph: dict[str, set[str]]) -> list[list[str]]:
    found: list[list[str]] = []
    seen: set[frozenset[str]] = set()

    def walk(start: str, node: str, path: list[str]) -> None:
        for nxt in sorted(graph.get(node, ())):
            if nxt == start:
                key = frozenset(path)
                if key not in seen:
                    seen.add(key)
                    found.append(path + [start])
            elif nxt not in path and nxt > start:
                walk(start, nxt, path + [nxt])

    for start in sorted(graph):
        walk(start, start, [start])
    return found


def main() -> int:
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    src = root / "host" / "src"
    graph, problems = folder_graph(src)
    problems += ["cycle between folders: " + " -> ".join(cycle) for cycle in cycles(graph)]
    for problem in problems:
        print(f"host layers: {problem}")
    if problems:
        order = " -> ".join(", ".join(folders) for folders in LAYERS)
        print(f"host layers: {len(problems)} problem(s); the order is {order}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
