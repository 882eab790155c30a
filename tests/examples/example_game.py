#!/usr/bin/env python3
"""The example game end to end: staged and packed like run-example.sh does, played headless
against the development server, then judged by its exit status, the screenshot's pixels at
known places and the check lines of its debug log."""
import argparse
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import time
import zlib

HEIGHT = 960
FRAMES = 240

# Design points (y up) and the colour expected there, as laid out by game/layout.lua.
BACKGROUND = (26, 30, 48)
FIXED_POINTS = [
    ("background beside the panel", (6, 200), BACKGROUND),
    ("background between field and panel", (320, 404), BACKGROUND),
    ("top bar", (380, 950), (40, 52, 92)),
    ("status panel", (320, 30), (16, 20, 34)),
    ("slime shown by the opening scene", (468, 629), (104, 214, 96)),
    ("banner over the grass", (8, 424), (27, 42, 36)),
]
STATE_COLOURS = {
    "ok": (84, 206, 110),
    "waiting": (236, 184, 64),
    "failed": (226, 72, 72),
    "na": (110, 112, 128),
}
# Areas (left, bottom, right, top) that must show a colour somewhere: the banner's text.
AREAS = [
    ("banner text", (120, 420, 520, 456), (255, 244, 190)),
]
# Panel rows in the order the game adds them: left column, then right column.
ROWS = ["assets", "protobuf", "struct", "cmsgpack", "bit", "lfs", "host",
        "actions", "scheduler", "timeline", "network", "download", "touch"]
ROW_TOP, ROW_STEP, PER_COLUMN, COLUMNS, LIGHT = 318, 44, 7, (40, 336), 18
# The chest's lid: gold once opened by the tap, wood while shut.
CHEST_LID = (528 + 4 * 5 + 2, 732 - 4 * 5 - 2)
CHEST_OPEN, CHEST_SHUT = (250, 214, 70), (150, 96, 52)

# Checks that may report "na" only while the source tree has no script form of what they
# need; a build that has it must make them pass.
OPTIONAL = {
    "timeline": ("no window manager", lambda src: not os.path.exists(os.path.join(src, "bindings", "TLWindowManager.pkg"))),
    "network": ("no window manager", lambda src: not os.path.exists(os.path.join(src, "bindings", "TLWindowManager.pkg"))),
    "touch": ("no script touch handler", lambda src: not any_pkg_mentions(src, "registerScriptTouchHandler")),
}
# Further lines a passing check must have logged.
EVIDENCE = {
    "timeline": [r"^example: time line event 1 \(slime appears\)$", r"^example: time line event 2 \(banner\)$",
                 r"^example: time line event 3 \(gem falls\)$", r"^example: time line ended after 3 events$"],
    "network": [r"^example: network echo of Aria seq 1 with 2 items$"],
    "download": [r"^example: downloaded motd: Double gold on slimes this weekend!$"],
    "touch": [r"^example: chest opened by a tap at 560, 700$", r"^example: key backClicked$"],
}


def any_pkg_mentions(src, word):
    for folder in ("bindings", os.path.join("engine", "script")):
        d = os.path.join(src, folder)
        for name in os.listdir(d) if os.path.isdir(d) else []:
            if name.endswith(".pkg"):
                with open(os.path.join(d, name), encoding="utf-8", errors="replace") as f:
                    if word in f.read():
                        return True
    return False


def read_png(path):
    """RGBA rows of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("unsupported PNG layout %r" % (header,))
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def pixel(png, x, y):
    """The colour at a design point (y up)."""
    _, _, bpp, rows = png
    row = rows[HEIGHT - 1 - int(y)]
    return tuple(row[int(x) * bpp:int(x) * bpp + 3])


def close(a, b, tolerance=12):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def start_server(devserver, deadline):
    server = subprocess.Popen([devserver, "--port", "0", "--max-seconds", "40", "--quiet"],
                              stdout=subprocess.PIPE, text=True)
    while time.monotonic() < deadline:
        ready, _, _ = select.select([server.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        line = server.stdout.readline()
        m = re.match(r"^listening on 127\.0\.0\.1:(\d+)$", line.strip())
        if m:
            return server, int(m.group(1))
        if not line:
            break
    server.kill()
    raise RuntimeError("the development server printed no port")


def final_states(log):
    states = {}
    for line in log:
        m = re.match(r"^example: check (\w+) (\w+): (.*)$", line)
        if m:
            states[m.group(1)] = (m.group(2), m.group(3))
    return states


def judge(src, log, png):
    """Every fault found, as text."""
    faults = []
    for line in log:
        if line.startswith("example: script error"):
            faults.append("script error in the log: " + line)
    states = final_states(log)
    for name in ROWS:
        state, detail = states.get(name, ("missing", ""))
        if name in OPTIONAL and state == "na":
            why, allowed = OPTIONAL[name]
            if not allowed(src):
                faults.append("%s: n/a (%s) although this build has what it needs" % (name, detail))
            elif detail != why:
                faults.append("%s: n/a for an unexpected reason: %s" % (name, detail))
        elif state != "ok":
            faults.append("%s: %s %s" % (name, state, detail))
        elif name in EVIDENCE:
            for pattern in EVIDENCE[name]:
                if not any(re.match(pattern, line) for line in log):
                    faults.append("%s: ok, but no log line matches %s" % (name, pattern))
    if png is None:
        faults.append("no screenshot")
        return faults
    for what, point, colour in FIXED_POINTS:
        got = pixel(png, *point)
        if not close(got, colour):
            faults.append("%s at %r: %r, expected %r" % (what, point, got, colour))
    for what, (left, bottom, right, top), colour in AREAS:
        if not any(close(pixel(png, x, y), colour, 3) for y in range(bottom, top, 2) for x in range(left, right, 2)):
            faults.append("%s: no %r inside %r" % (what, colour, (left, bottom, right, top)))
    for i, name in enumerate(ROWS):
        x = COLUMNS[i // PER_COLUMN] + LIGHT // 2
        y = ROW_TOP - (i % PER_COLUMN) * ROW_STEP
        state = states.get(name, ("missing", ""))[0]
        got = pixel(png, x, y)
        if state in STATE_COLOURS and not close(got, STATE_COLOURS[state], 3):
            faults.append("light of %s (%s) at %r: %r" % (name, state, (x, y), got))
    lid = pixel(png, *CHEST_LID)
    opened = states.get("touch", ("", ""))[0] == "ok"
    expected = CHEST_OPEN if opened else CHEST_SHUT
    if not close(lid, expected, 3):
        faults.append("chest lid %r, expected it %s %r" % (lid, "open" if opened else "shut", expected))
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--player", required=True)
    ap.add_argument("--pack", required=True)
    ap.add_argument("--devserver", required=True)
    ap.add_argument("--font", default="")
    a = ap.parse_args()
    deadline = time.monotonic() + 80

    shutil.rmtree(a.work, ignore_errors=True)
    stage, pkg = os.path.join(a.work, "src"), os.path.join(a.work, "pkg")
    writable, www = os.path.join(a.work, "writable"), os.path.join(a.work, "www")
    shot = os.path.join(a.work, "example.png")
    os.makedirs(writable)
    os.makedirs(www)
    subprocess.run(["bash", os.path.join(a.source, "examples", "stage.sh"), stage] + ([a.font] if a.font else []),
                   check=True, timeout=30)
    subprocess.run([a.pack, stage, pkg, "--version", "1"], check=True, timeout=30, stdout=subprocess.DEVNULL)
    with open(os.path.join(www, "motd.txt"), "w") as f:
        f.write("Double gold on slimes this weekend!\n")

    server, port = start_server(a.devserver, deadline)
    try:
        with open(os.path.join(writable, "example.cfg"), "w") as f:
            f.write("server_port=%d\nmotd_url=file://%s/motd.txt\n" % (port, os.path.abspath(www)))
        run = subprocess.run([a.player, "--headless", "--package", pkg, "--writable", writable,
                              "--frames", str(FRAMES), "--input", os.path.join(a.source, "examples", "tap-chest.input"),
                              "--screenshot", shot],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             timeout=max(5.0, deadline - time.monotonic()))
    finally:
        server.terminate()
        server.wait(timeout=10)

    faults = []
    if run.returncode != 0:
        faults.append("player exit status %d" % run.returncode)
    log_path = os.path.join(writable, "debug.log")
    log = open(log_path, encoding="utf-8", errors="replace").read().splitlines() if os.path.exists(log_path) else []
    if not log:
        faults.append("no debug.log in the writable directory")
    png = read_png(shot) if os.path.exists(shot) else None
    faults += judge(a.source, log, png)
    if faults:
        sys.stdout.write(run.stdout[-4000:])
        for f in faults:
            print("FAULT " + f)
        return 1
    print("example game: every check passed, screenshot %s" % shot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
