#!/usr/bin/env python3
"""Checks the README's "## Layout" section against the repository's folders.

The section's fenced block has one entry a line: the names before the first run of two or more
spaces, separated by commas ("ui/chrome, ui/layout"), then what they hold. A line indented by one
to three spaces names folders inside the last unindented entry that ends with "/"; a line
indented further continues the text of the line above.

Every name listed must exist, and be a folder unless it has a suffix (index.html). Every folder at
the depths the section documents must be listed by its own path: the top-level folders, and those
directly under ui/, host/, host/src/ and tests/.
Hidden folders and those the root .gitignore ignores (build outputs, node_modules) are left out.
Exits non-zero, naming each mismatch, when there is any.
"""

import fnmatch
import re
import sys
from pathlib import Path

README = "README.md"
HEADING = "## Layout"
DOCUMENTED_PARENTS = ["ui", "host", "host/src", "tests"]
COLUMNS = re.compile(r"\s{2,}")
CONTINUATION_INDENT = 4


class LayoutError(Exception):
    pass


def layout_block(readme: Path) -> list[tuple[int, str]]:
    """The lines of the section's first fenced block, with their line numbers."""
    lines = readme.read_text(encoding="utf-8").splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == HEADING)
    except StopIteration:
        raise LayoutError(f'{readme.name} has no "{HEADING}" section') from None
    block: list[tuple[int, str]] = []
    inside = False
    for number, line in enumerate(lines[start + 1 :], start + 2):
        if line.startswith("## ") and not inside:
            break
        if line.startswith("```"):
            if inside:
                return block
            inside = True
        elif inside:
            block.append((number, line))
    raise LayoutError(f'{readme.name}: the "{HEADING}" section has no complete ``` block')


def listed_names(block: list[tuple[int, str]]) -> list[tuple[int, str]]:
    """Each name the block lists, as a path from the root ("host/src/app/"), with its line."""
    names: list[tuple[int, str]] = []
    parent: str | None = None
    for number, line in block:
        text = line.strip()
        if not text:
            continue
        indent = len(line) - len(line.lstrip(" "))
        if indent >= CONTINUATION_INDENT:
            continue
        entry = [name.strip() for name in COLUMNS.split(text, maxsplit=1)[0].split(",")]
        if indent == 0:
            names += [(number, name) for name in entry]
            parent = entry[-1] if entry[-1].endswith("/") else None
        elif parent is None:
            raise LayoutError(
                f"{README} line {number}: an indented entry ({text.split()[0]}) with no folder above it ending in /"
            )
        else:
            names += [(number, parent + name) for name in entry]
    return names


def gitignore_patterns(root: Path) -> list[str]:
    path = root / ".gitignore"
    if not path.is_file():
        return []
    lines = (line.strip() for line in path.read_text(encoding="utf-8").splitlines())
    return [line for line in lines if line and not line.startswith(("#", "!"))]


def ignored(relative: str, patterns: list[str]) -> bool:
    """Whether a folder (path from the root) matches one of .gitignore's patterns."""
    for pattern in patterns:
        pattern = pattern.rstrip("/")
        if "/" in pattern:  # anchored to the root, as git reads a pattern with a slash
            if fnmatch.fnmatchcase(relative, pattern.lstrip("/")):
                return True
        elif fnmatch.fnmatchcase(relative.rsplit("/", 1)[-1], pattern):
            return True
    return False


def documented_folders(root: Path) -> list[str]:
    patterns = gitignore_patterns(root)
    folders: list[str] = []
    for parent in ["", *DOCUMENTED_PARENTS]:
        base = root / parent
        if not base.is_dir():
            continue
        for child in sorted(base.iterdir()):
            relative = f"{parent}/{child.name}" if parent else child.name
            if child.is_dir() and not child.name.startswith(".") and not ignored(relative, patterns):
                folders.append(relative)
    return folders


def problems(root: Path) -> list[str]:
    names = listed_names(layout_block(root / README))
    found: list[str] = []
    listed: set[str] = set()
    for number, name in names:
        path = name.rstrip("/")
        listed.add(path)
        target = root / path
        if not path or not target.exists():
            found.append(f"{name}: listed ({README} line {number}) but does not exist")
        elif not target.is_dir() and not Path(path).suffix:
            found.append(f"{name}: listed ({README} line {number}) but is not a folder")
    for folder in documented_folders(root):
        if folder not in listed:
            found.append(f"{folder}/: a folder the layout section does not list")
    return found


def main() -> int:
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    try:
        found = problems(root)
    except LayoutError as error:
        print(f"layout: {error}")
        return 1
    for problem in found:
        print(f"layout: {problem}")
    if found:
        print(
            f'layout: {len(found)} problem(s); the "{HEADING}" section of {README} lists each folder at the top'
            f" level and directly under {', '.join(p + '/' for p in DOCUMENTED_PARENTS)} (hidden and ignored ones aside)"
        )
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
