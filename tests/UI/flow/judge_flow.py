#!/usr/bin/env python3
"""Plays the window flow package headless with its input file and judges the run: exit
status, the step lines of the log, and the last frame's pixels (the mask dims everything but
the highlighted click button)."""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pngread import pixel, read_png  # noqa: E402

FRAMES = 400
BACKGROUND = (40, 40, 40)
DIM = 0.4  # the mask veil: black at 60 % outside the highlight
# Design points (y up) and the undimmed colour expected there.
POINTS = [
    ("click button, highlighted and green", (140, 750), (40, 200, 60), False),
    ("double-clicked button, blue", (440, 750), (40, 80, 220), True),
    ("drag source, unchanged", (140, 475), (240, 150, 40), True),
    ("receiver, yellow from the drop (the masked tap changed nothing)", (440, 450), (230, 210, 40), True),
    ("long-pressed panel, purple", (140, 150), (160, 40, 200), True),
    ("background", (600, 300), BACKGROUND, True),
    ("input field beside the text", (530, 105), (20, 20, 20), True),
]
# The typed text: some glyph pixel must be bright (dimmed white). The field is centred on the
# origin of its window's node, as a label is on its anchor.
TEXT_AREA = (242, 70, 440, 130)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--player", required=True)
    ap.add_argument("--package", required=True)
    ap.add_argument("--input", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    shutil.rmtree(a.work, ignore_errors=True)
    writable = os.path.join(a.work, "writable")
    os.makedirs(writable)
    shot = os.path.join(a.work, "flow.png")
    run = subprocess.run([a.player, "--headless", "--package", a.package, "--writable", writable,
                          "--frames", str(FRAMES), "--input", a.input, "--screenshot", shot],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
    faults = []
    if run.returncode != 0:
        faults.append("player exit status %d" % run.returncode)
    log_path = os.path.join(writable, "debug.log")
    log = open(log_path, encoding="utf-8", errors="replace").read() if os.path.exists(log_path) else ""
    if "flow: all steps in order" not in log:
        faults.append("the steps did not all happen in order")
    for line in log.splitlines():
        if line.startswith("FAIL"):
            faults.append(line)
    if "TL_EVENT_LONG_PRESS" not in log:
        faults.append("no long-press log line")
    if not os.path.exists(shot):
        faults.append("no screenshot")
    else:
        png = read_png(shot)
        for what, point, colour, dimmed in POINTS:
            want = tuple(int(c * DIM) for c in colour) if dimmed else colour
            got = pixel(png, *point)
            if any(abs(p - q) > 6 for p, q in zip(got, want)):
                faults.append("%s at %r: %r, expected %r" % (what, point, got, want))
        left, bottom, right, top = TEXT_AREA
        if not any(min(pixel(png, x, y)) > 60 for y in range(bottom, top) for x in range(left, right)):
            faults.append("no typed text drawn in the input field")
    if faults:
        sys.stdout.write(run.stdout[-3000:])
        sys.stdout.write(log[-3000:])
        for f in faults:
            print("FAULT " + f)
        return 1
    print("window flow: every step and pixel as expected (%s)" % shot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
