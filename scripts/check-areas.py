#!/usr/bin/env python3
"""Checks the include layering against the table of areas in ARCHITECTURE.md.

The table's rows are the only source of truth: one row per area, its first
cell the area in back-quotes (`core` for src/core, or a path such as
`tests/support`), its last cell the areas it may use, comma-separated
(`-` for none, `*` for every area under src/ and the reference backend).

Fails, naming each fault, when
  - a C++ file includes a header of an area its own area may not use
    ("area/x.h" names the area; "support/x.h" is tests/support);
  - an area under src/ (or a listed path) has no row, or a row names an
    area that does not exist;
  - the allowed uses form a cycle (a lower area may never use a higher one).

Usage: scripts/check-areas.py [repository root]
"""

import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
# Areas outside src/ that get a row when their folder exists.
OUTER_AREAS = ("backend", "ui", "tests/support", "fuzz", "bench", "tools")
# The include prefix of an outer area, where it differs from its path.
INCLUDE_PREFIX = {"tests/support": "support"}
ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|.*\|\s*([^|]*?)\s*\|\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def read_table(path):
    rows = {}
    faults = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = ROW.match(line)
            if not m:
                continue
            area, uses = m.group(1), m.group(2).replace("`", "")
            if area in rows:
                faults.append(f"ARCHITECTURE.md:{number}: `{area}` has a second row")
            names = [u.strip() for u in uses.split(",") if u.strip()]
            rows[area] = set() if names in ([], ["-"]) else set(names)
    return rows, faults


def existing_areas():
    areas = {}
    src = os.path.join(ROOT, "src")
    for name in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, name)):
            areas[name] = os.path.join("src", name)
    areas["main.cpp"] = os.path.join("src", "main.cpp")
    for path in OUTER_AREAS:
        if os.path.isdir(os.path.join(ROOT, path)):
            areas[path] = path
    return areas


def area_of_include(include, areas, prefixes):
    first = include.split("/", 1)[0]
    if "/" not in include:
        return None
    if first in prefixes:
        return prefixes[first]
    if first in areas and areas[first].startswith("src"):
        return first
    return None


def source_files(path):
    full = os.path.join(ROOT, path)
    if os.path.isfile(full):
        yield path
        return
    for folder, _, files in os.walk(full):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), ROOT)


def find_cycle(rows):
    state = {}

    def visit(area, trail):
        state[area] = "open"
        for used in sorted(rows.get(area, ())):
            if used == "*" or used not in rows:
                continue
            if state.get(used) == "open":
                return trail[trail.index(used):] + [used] if used in trail else [area, used]
            if used not in state:
                found = visit(used, trail + [used])
                if found:
                    return found
        state[area] = "done"
        return None

    for area in sorted(rows):
        if area not in state:
            found = visit(area, [area])
            if found:
                return found
    return None


def main():
    doc = os.path.join(ROOT, "ARCHITECTURE.md")
    rows, faults = read_table(doc)
    areas = existing_areas()
    prefixes = {INCLUDE_PREFIX.get(p, p): p for p in OUTER_AREAS if p in areas}

    for area, path in areas.items():
        if area not in rows:
            faults.append(f"{path}: no row in ARCHITECTURE.md (add `{area}`: what it owns, which areas it may use)")
    for area, uses in rows.items():
        if area not in areas:
            faults.append(f"ARCHITECTURE.md: `{area}` is listed but does not exist")
        for used in uses:
            if used != "*" and used not in areas:
                faults.append(f"ARCHITECTURE.md: `{area}` may use `{used}`, which does not exist")
            if used == area:
                faults.append(f"ARCHITECTURE.md: `{area}` lists itself")

    cycle = find_cycle(rows)
    if cycle:
        faults.append("ARCHITECTURE.md: the allowed uses form a cycle: " + " -> ".join(cycle))

    for area, path in areas.items():
        allowed = rows.get(area)
        if allowed is None:
            continue
        for file in source_files(path):
            with open(os.path.join(ROOT, file), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for include in INCLUDE.findall(text):
                used = area_of_include(include, areas, prefixes)
                if used is None or used == area:
                    continue
                if "*" in allowed and areas[used] != "tests/support":
                    continue
                if used not in allowed:
                    faults.append(f'{file}: includes "{include}", but `{area}` may not use `{used}`')

    if faults:
        print("Area layering faults (see ARCHITECTURE.md):", file=sys.stderr)
        for fault in faults:
            print("  " + fault, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
