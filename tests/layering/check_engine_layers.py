#!/usr/bin/env python3
"""Keeps the engine's folders in their order: a folder includes only itself
and the folders below it (engine/README.md). Calls that must run upward go
through small headers that the lower folder owns, so they never show here.

Usage: check_engine_layers.py ENGINE_DIR   (exit 1 and a list on a breach)
"""
import pathlib
import re
import sys

# Lowest first.
ORDER = ["foundation", "analysis", "classifier", "postproc", "passes", "api", "export"]
RANK = {name: i for i, name in enumerate(ORDER)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def is_test_file(path):
    name = path.name
    return "_test" in name or name.startswith("test_")


def breaches(engine):
    found = []
    for folder in ORDER:
        root = engine / folder
        if not root.is_dir():
            continue
        for path in sorted(root.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".inc"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                head = target.split("/", 1)[0] if "/" in target else ""
                if head == "" or head in RANK and RANK[head] <= RANK[folder]:
                    continue
                if head == "platform" and target.startswith("platform/base/"):
                    continue
                if head == "support" and is_test_file(path):
                    continue
                found.append(f"{path.relative_to(engine)}:{number}: {folder} includes {target}")
    return found


def main():
    engine = pathlib.Path(sys.argv[1])
    missing = [f for f in ("foundation", "api") if not (engine / f).is_dir()]
    if missing:
        print(f"not an engine folder: {engine}")
        return 2
    bad = breaches(engine)
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
