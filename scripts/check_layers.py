#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The libraries and the folders of core/ are stacked: each may include only
layers strictly below it, so no two of them ever need each other. Tests and
benchmarks sit on top of everything and are not checked.
"""
import pathlib
import re
import sys

# Lower numbers are lower layers. Layers of one rank never include each other.
# ARCHITECTURE.md draws these ranks as its layer diagram: change both together.
RANKS = {
    "platform": 0,
    "zip": 1,
    "mcpkit": 1,
    "core/model": 1,
    "core/formats": 2,
    "TavloMCP": 2,
    "core/formula": 3,
    "core/functions": 4,
    "core/editing": 5,
    "core/tables": 5,
    "display": 6,
    "TavloFiles": 6,
    "Tavlo/session": 7,
    "Tavlo/document": 8,
    "Tavlo/view": 8,
    "Tavlo/ai": 9,
    "Tavlo/app": 10,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path: str):
    """The layer a repository path belongs to, or None for files outside them."""
    best = None
    for name in RANKS:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    for name in RANKS:
        for source in sorted((root / name).rglob("*")):
            if source.suffix not in (".h", ".cpp") or "tests" in source.relative_to(root).parts:
                continue
            relative = source.relative_to(root).as_posix()
            own = layer_of(relative)
            if own != name:
                continue  # belongs to a nested layer, checked there
            for included in INCLUDE.findall(source.read_text(errors="replace")):
                target = layer_of(included)
                if target is None or target == own:
                    continue
                if RANKS[target] >= RANKS[own]:
                    faults.append(f"{relative}: includes {included} ({target} is not below {own})")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
