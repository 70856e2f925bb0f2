#!/usr/bin/env python3
"""Every engine function has one definition. Two folders that each define a
helper of the same name and parameters (one of them inline in a header) link
without a complaint, and every call that was not inlined then runs whichever
definition the linker kept: a strong definition silently replaces the inline
one. This check lists the names that an archive defines both strongly (T) and
weakly (W).

Usage: check_one_definition.py NM ARCHIVE   (exit 1 and a list when found)
"""
import subprocess
import sys


def kinds(nm, archive):
    out = subprocess.run([nm, "--defined-only", archive], check=True, capture_output=True,
                         text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in ("T", "W"):
            found.setdefault(parts[2], set()).add(parts[1])
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    nm, archive = sys.argv[1], sys.argv[2]
    both = sorted(name for name, k in kinds(nm, archive).items() if k == {"T", "W"})
    if not both:
        return 0
    names = subprocess.run(["c++filt"], input="\n".join(both), capture_output=True,
                           text=True).stdout.split("\n")
    for name in names:
        if name:
            print(f"{archive}: defined twice, one of them inline: {name}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
