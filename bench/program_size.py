#!/usr/bin/env python3
"""Size of the program as it ships: a stripped copy of the built program (the build itself keeps
its debug information), with the number of symbols it exports. The goal is at most 1.5 MB.

  bench/program_size.py [--build-dir build] [--program quillmore]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

GOAL_BYTES = 1_500_000


def exported_symbols(path):
    """Symbols defined in the program's dynamic symbol table (what it exports)."""
    listing = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True)
    return sum(1 for line in listing.stdout.splitlines() if line.strip())


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(here, "..", "build"))
    parser.add_argument("--program", default="quillmore")
    args = parser.parse_args()

    program = os.path.join(os.path.abspath(args.build_dir), args.program)
    if not os.path.isfile(program):
        parser.error("no program at %s (build it first)" % program)
    with tempfile.TemporaryDirectory(prefix="quillmore-size-") as folder:
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copyfile(program, copy)
        subprocess.run(["strip", "--strip-all", copy], check=True)
        size = os.path.getsize(copy)
        exported = exported_symbols(copy)
    print("%s stripped: %d bytes (%.2f MB), %d exported symbols   (goal: at most %.1f MB)" % (
        args.program, size, size / 1e6, exported, GOAL_BYTES / 1e6))
    return 0 if size <= GOAL_BYTES else 1


if __name__ == "__main__":
    sys.exit(main())
