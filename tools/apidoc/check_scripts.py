#!/usr/bin/env python3
"""Checks game scripts against the script API with luacheck.

  check_scripts.py --config luacheckrc.lua [--luacheck PROGRAM] DIR...

Every .lua below each DIR is checked with the generated config: reading a global the runtime
does not register, a class function or constant a class table does not have, or assigning to a
runtime global is reported. Globals the game itself assigns somewhere in its tree (its own
namespace, entry points) count as the game's: a first pass collects them, the second pass
checks with them defined. Exits 77 with a line saying so when luacheck is not installed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

SKIP = 77
# Style is the game's business; the check is about its calls into the runtime and real faults.
STYLE = ["--no-max-line-length", "--no-unused-args"]


def luacheck(program, config, paths, extra):
    # the files first: a list option takes every word after it
    cmd = [program] + paths + ["--config", config, "--formatter", "plain", "--codes", "--no-color"] + STYLE + extra
    return subprocess.run(cmd, capture_output=True, text=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", required=True)
    ap.add_argument("--luacheck", default="luacheck")
    ap.add_argument("dirs", nargs="+")
    args = ap.parse_args()
    program = shutil.which(args.luacheck) if args.luacheck else None
    if not program:
        print("check_scripts: SKIPPED: luacheck is not installed (Debian package lua-check; "
              "scripts/setup.sh installs it)")
        return SKIP
    files = []
    for d in args.dirs:
        for root, _, names in os.walk(d):
            files += [os.path.join(root, n) for n in sorted(names) if n.endswith(".lua")]
    if not files:
        print("check_scripts: no .lua files under %s" % " ".join(args.dirs))
        return 1
    first = luacheck(program, args.config, files, ["--only", "111"])
    if first.returncode > 1:
        print(first.stdout + first.stderr)
        return 1
    own = sorted(set(re.findall(r"\(W111\) setting non-standard global variable '([^']+)'", first.stdout)))
    extra = ["--globals"] + own if own else []
    second = luacheck(program, args.config, files, extra)
    out = second.stdout.strip()
    if out:
        print(out)
    if own:
        print("check_scripts: the game's own globals: %s" % ", ".join(own))
    print("check_scripts: %d files checked, %s" % (len(files), "clean" if second.returncode == 0 else "warnings or errors"))
    return 0 if second.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
