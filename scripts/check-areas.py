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
  - the allowed uses form a cycle (a lower area may never use a higher one);
  - a row grants an area that none of its files includes (an unused grant);
  - the libraries an area's CMakeLists.txt defines link other areas'
    libraries (tw_<area>) that differ from its row, either way;
  - a module of the front end (frontend/src/**/*.ts, *.tsx) imports from a
    layer it may not: shared/ neither lib/ nor a page (main/, pill/), lib/ no
    page, pill/ neither lib/stores/ nor main/ (FRONTEND_RULES).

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
# A CMake command and its arguments (none of ours nests parentheses).
CMAKE_COMMAND = re.compile(r"\b(tw_add_area|tw_add_module|add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)")
# The module names of the front end's imports: `import ... from "x"`,
# `export ... from "x"`, `import "x"` and `import("x")`.
IMPORT = re.compile(r"""(?:\bfrom|\bimport)\s*\(?\s*["']([^"']+)["']""")
FRONTEND_SOURCE_SUFFIXES = (".ts", ".tsx")
# The front end's layers (folders of frontend/src) and the folders each may
# not import from. The front end has no path aliases (vite.config.ts,
# tsconfig.json), so every module of ours is imported by a relative path.
FRONTEND_RULES = (
    ("shared/", ("lib/", "main/", "pill/")),
    ("lib/", ("main/", "pill/")),
    ("pill/", ("lib/stores/", "main/")),
)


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


def included_areas(area, path, areas, prefixes):
    """The areas the files of `area` include, each with the (file, header) pairs that include it."""
    used = {}
    for file in source_files(path):
        with open(os.path.join(ROOT, file), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for include in INCLUDE.findall(text):
            other = area_of_include(include, areas, prefixes)
            if other is not None and other != area:
                used.setdefault(other, []).append((file, include))
    return used


def cmake_commands(path):
    with open(path, encoding="utf-8") as f:
        text = "\n".join(line.split("#", 1)[0] for line in f)
    for m in CMAKE_COMMAND.finditer(text):
        yield m.group(1), m.group(2).split()


def cmake_links(areas):
    """The areas each area under src/ links, read from the CMakeLists.txt of
    each: every library and program it defines belongs to it, and a link to a
    target another area defines is a use of that area."""
    owner = {}
    links = {}
    for area, path in areas.items():
        lists = os.path.join(ROOT, path, "CMakeLists.txt")
        if not path.startswith("src") or not os.path.isfile(lists):
            continue
        links[area] = []
        for command, args in cmake_commands(lists):
            if not args:
                continue
            if command == "tw_add_area":
                owner["tw_" + args[0]] = area
                links[area] += args[1:]
            elif command == "target_link_libraries":
                links[area] += args[1:]
            else:
                owner[args[0]] = area
                links[area] += args[1:]
    return {area: {owner[n] for n in names if owner.get(n, area) != area} for area, names in links.items()}


def frontend_faults():
    """Imports in frontend/src that break FRONTEND_RULES."""
    faults = []
    src = os.path.join(ROOT, "frontend", "src")
    for folder, _, files in sorted(os.walk(src)):
        for name in sorted(files):
            if not name.endswith(FRONTEND_SOURCE_SUFFIXES):
                continue
            file = os.path.join(folder, name)
            here = os.path.relpath(file, src).replace(os.sep, "/")
            with open(file, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for module in IMPORT.findall(text):
                if not module.startswith("."):
                    continue
                target = os.path.relpath(os.path.normpath(os.path.join(folder, module)), src).replace(os.sep, "/")
                for owner, refused in FRONTEND_RULES:
                    if not here.startswith(owner):
                        continue
                    for folder_refused in refused:
                        if (target + "/").startswith(folder_refused):
                            faults.append(
                                f'{os.path.relpath(file, ROOT)}: imports "{module}", but `{owner}` may not import from `{folder_refused}`'
                            )
    return faults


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
        used = included_areas(area, path, areas, prefixes)
        for other, places in sorted(used.items()):
            if "*" in allowed and areas[other] != "tests/support":
                continue
            if other not in allowed:
                for file, include in places:
                    faults.append(f'{file}: includes "{include}", but `{area}` may not use `{other}`')
        for other in sorted(allowed - {"*"} - set(used)):
            if other in areas:
                faults.append(f"ARCHITECTURE.md: `{area}` may use `{other}` but includes nothing of it (drop the grant)")

    for area, linked in sorted(cmake_links(areas).items()):
        allowed = rows.get(area)
        if allowed is None or "*" in allowed:
            continue
        lists = os.path.join(areas[area], "CMakeLists.txt")
        for other in sorted(linked - allowed):
            faults.append(f"{lists}: `{area}` links tw_{other}, which its row does not name")
        for other in sorted(allowed - linked):
            faults.append(f"{lists}: `{area}` may use `{other}` but links nothing of it (tw_{other})")

    faults += frontend_faults()

    if faults:
        print("Area layering faults (see ARCHITECTURE.md):", file=sys.stderr)
        for fault in faults:
            print("  " + fault, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
