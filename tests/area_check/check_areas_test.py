#!/usr/bin/env python3
"""Cases for scripts/check-areas.py: small source trees, each the base tree
below with some files replaced or added, and what the check must say of it
(nothing: it passes; otherwise every listed text is in its faults and it
fails).

Usage: tests/area_check/check_areas_test.py (ctest: area_check_cases)
"""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-areas.py")

TABLE_HEAD = "| Area | Owns | May use |\n|---|---|---|\n"


def table(*rows):
    return TABLE_HEAD + "".join(f"| `{area}` | x | {uses} |\n" for area, uses in rows)


# Two areas, fs over core, each one library, and a front end that keeps its
# layers.
BASE = {
    "ARCHITECTURE.md": table(("core", "-"), ("fs", "core"), ("main.cpp", "*")),
    "src/main.cpp": '#include "fs/b.h"\n',
    "src/core/a.h": "#pragma once\n",
    "src/core/CMakeLists.txt": "tw_add_area(core SOURCES a.cpp)\n",
    "src/fs/b.h": '#pragma once\n#include "core/a.h"\n',
    "src/fs/CMakeLists.txt": "# fs\ntw_add_area(fs SOURCES b.cpp\n  DEPS tw_core fmt::fmt)\n",
    "frontend/src/shared/bridge.ts": "export const x = 1;\n",
    "frontend/src/lib/api.ts": 'import { x } from "../shared/bridge";\n',
    "frontend/src/lib/stores/app.ts": 'import { x } from "../../shared/bridge";\n',
    "frontend/src/main/App.tsx": 'import { x } from "../lib/api";\nimport "../lib/stores/app";\n',
    "frontend/src/pill/pill.tsx": 'import {\n  x,\n} from "../shared/bridge";\nimport { y } from "../lib/api";\n',
}

CASES = [
    ("the base tree", {}, []),
    (
        "an include the row does not allow",
        {"src/core/a.h": '#pragma once\n#include "fs/b.h"\n'},
        ['src/core/a.h: includes "fs/b.h", but `core` may not use `fs`'],
    ),
    (
        "a grant without an include",
        {"src/fs/b.h": "#pragma once\n"},
        ["`fs` may use `core` but includes nothing of it"],
    ),
    (
        "a library linking an area its row does not name",
        {"src/core/CMakeLists.txt": "tw_add_area(core SOURCES a.cpp DEPS tw_fs)\n"},
        ["src/core/CMakeLists.txt: `core` links tw_fs, which its row does not name"],
    ),
    (
        "a row naming an area the libraries do not link",
        {"src/fs/CMakeLists.txt": "tw_add_area(fs SOURCES b.cpp)  # tw_core\n"},
        ["src/fs/CMakeLists.txt: `fs` may use `core` but links nothing of it (tw_core)"],
    ),
    (
        "a second library of the area links for it",
        {
            "src/fs/CMakeLists.txt": "tw_add_area(fs SOURCES b.cpp)\nadd_library(tw_fs_extra STATIC c.cpp)\n"
            "target_link_libraries(tw_fs_extra PUBLIC tw_fs PRIVATE tw_core)\n"
        },
        [],
    ),
    (
        "shared importing the main window's layer",
        {"frontend/src/shared/bridge.ts": 'export { y } from "../lib/api";\n'},
        ['frontend/src/shared/bridge.ts: imports "../lib/api", but `shared/` may not import from `lib/`'],
    ),
    (
        "shared importing a page",
        {"frontend/src/shared/bridge.ts": 'import "../pill/pill";\n'},
        ["`shared/` may not import from `pill/`"],
    ),
    (
        "lib loading a page's module",
        {"frontend/src/lib/api.ts": 'const view = () => import("../main/App");\n'},
        ['frontend/src/lib/api.ts: imports "../main/App", but `lib/` may not import from `main/`'],
    ),
    (
        "the pill importing a store",
        {"frontend/src/pill/pill.tsx": 'import { useApp } from "../lib/stores/app";\n'},
        ["`pill/` may not import from `lib/stores/`"],
    ),
    (
        "the pill importing the main window",
        {"frontend/src/pill/pill.tsx": "import { App } from '../main/App';\n"},
        ["`pill/` may not import from `main/`"],
    ),
]


def check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return run.returncode, run.stderr


class CheckAreasCases(unittest.TestCase):
    def test_cases(self):
        for name, changes, faults in CASES:
            with self.subTest(name):
                code, said = check({**BASE, **changes})
                if not faults:
                    self.assertEqual((code, said), (0, ""))
                else:
                    self.assertEqual(code, 1, said)
                    for fault in faults:
                        self.assertIn(fault, said)


if __name__ == "__main__":
    unittest.main()
