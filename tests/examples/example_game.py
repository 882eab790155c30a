#!/usr/bin/env python3
"""The example game end to end: staged and packed like run-example.sh does, with an update
served over HTTP, played headless from examples/play.input against the two development game
servers and a bot playing two other players, then judged by its exit status, the game's check
lines, the bot's view of the hero and the pixels of three screenshots at fixed frames.

--jvm runs it with the desktop host's account login (the platform bridge); without it the game
logs in offline, which is the run the sanitizer builds make."""
import argparse
import functools
import http.server
import importlib.util
import os
import re
import secrets
import shutil
import struct
import subprocess
import sys
import threading
import time
import zlib

HEIGHT = 960
FRAMES = 420
SHOTS = {"login": 80, "tutorial": 160}

# The status rows in the order the game adds them (main.lua, then game/checks.lua): four
# columns of seven from the top.
ROWS = ["update", "login", "font", "textfield", "windows", "richtext", "typewriter",
        "dragdrop", "mask", "walk", "particles", "anim", "movieclip", "roleclip",
        "model", "tween", "timeline", "network", "players", "actions",
        "assets", "protobuf", "struct", "cmsgpack", "bit", "lfs", "host"]
ROW_TOP, ROW_STEP, PER_COLUMN, COLUMNS, LIGHT = 186, 24, 7, (28, 180, 332, 484), 14
STATE_COLOURS = {"ok": (84, 206, 110), "waiting": (236, 184, 64), "failed": (226, 72, 72), "na": (110, 112, 128)}

# Rows that may report "na" only while the tree has no script class for them.
OPTIONAL = {
    "movieclip": ["MovieClip"],
    "roleclip": ["MainSceneRoleMC"],
    "model": ["TLModel", "TLMoveObject"],
    "tween": ["TLTweenMgr", "TLTweenTarget"],
}

NEWS = "News: double gold on slimes this weekend!"
PASSWORD = "hunter"  # typed by examples/play.input; must never reach a log

# Lines a passing run must have logged, by row.
EVIDENCE = {
    "update": [r"^example: update to v2 applied: 1 file\(s\), \d+ bytes; news: " + re.escape(NEWS) + "$"],
    "login": [r"^example: login: Aria with a typed password$"],
    "dragdrop": [r"^example: bag: picked up gem$", r"^example: bag: gem moved from slot 1 to slot 3$"],
    "mask": [r"^example: tutorial step 1: tap to continue$", r"^example: tutorial step 2: move the gem$",
             r"^example: tutorial finished$"],
    "walk": [r"^example: hero walks to 300, 600$", r"^example: hero arrived at 300, 600$"],
    "particles": [r"^example: particle effect sparkle ended after 1\.20 s$",
                  r"^example: particle effect glow looping with 1 generator\(s\)$"],
    "timeline": [r"^example: time line event 1 \(slime appears\)$", r"^example: time line event 2 \(banner\)$",
                 r"^example: time line event 3 \(gem falls\)$", r"^example: time line ended after 3 events$"],
    "network": [r"^example: network: login of Aria acknowledged$", r"^example: network: chat echo from Aria: Hello valley$"],
    "players": [r"^example: player Bram joined at \d+, \d+$", r"^example: player Cyra joined at \d+, \d+$"],
    "typewriter": [r"^example: typewriter line finished after \d+ frames$"],
    "tween": [r"^example: tween: the popup rose and faded"],
    "movieclip": [r"^example: movie clip coin_spin played to its end$"],
    "roleclip": [r"^example: role clip villager turned at \d+$"],
}
LOGIN_EVIDENCE = {
    True: r"^example: login: platform account aria answered$",
    False: r"^example: login: no platform account answered; playing offline$",
}
ALWAYS = [r"^example: chest opened by a tap at 560, 700$", r"^example: key backClicked$"]

# Design points (y up) and colours, as laid out by game/layout.lua and the pictures.
BACKGROUND = (26, 30, 48)
TOP_BAR = (380, 950)
FINAL_POINTS = [
    ("background beside the panel", (6, 100), BACKGROUND),
    ("top bar", TOP_BAR, (40, 52, 92)),
    ("slime shown by the time line", (468, 629), (104, 214, 96)),
]
LOGIN_POINTS = [
    ("login screen", (320, 100), (20, 24, 40)),
    ("account field", (550, 566), (34, 40, 64)),
    ("password field", (550, 486), (34, 40, 64)),
    ("login button face", (268, 386), (70, 130, 230)),
]
CHEST_LID, CHEST_OPEN = (550, 710), (250, 214, 70)
GEM, TUNIC, BRAM_TUNIC = (80, 200, 240), (60, 110, 210), (224, 62, 72)
# Bag slots (left, bottom, right, top) on screen: slot 1 and slot 3.
SLOT1, SLOT3 = (428, 322, 476, 374), (564, 322, 612, 374)
BAG_POINT = (416, 218)


def load_bot(source):
    found = importlib.util.spec_from_file_location("example_bot", os.path.join(source, "examples", "bot.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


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


def area_has(png, box, colour, tolerance=16):
    left, bottom, right, top = box
    return any(close(pixel(png, x, y), colour, tolerance) for y in range(bottom, top) for x in range(left, right))


def brightness(c):
    return sum(c)


def start_devserver(devserver, mode, deadline):
    server = subprocess.Popen([devserver, "--port", "0", "--mode", mode, "--max-seconds", "60", "--quiet"],
                              stdout=subprocess.PIPE, text=True)
    # The listening line comes first; a deadline guards against a server that prints nothing.
    result = {}

    def read_first():
        result["line"] = server.stdout.readline()
    reader = threading.Thread(target=read_first, daemon=True)
    reader.start()
    reader.join(max(0.0, deadline - time.monotonic()))
    line = result.get("line", "")
    m = re.match(r"^listening on 127\.0\.0\.1:(\d+)$", line.strip())
    if not m:
        server.kill()
        server.wait()
        raise RuntimeError("the %s server printed no port: %r" % (mode, line))
    return server, int(m.group(1))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def final_states(log):
    states = {}
    for line in log:
        m = re.match(r"^example: check (\w+) (\w+): (.*)$", line)
        if m:
            states[m.group(1)] = (m.group(2), m.group(3))
    return states


def has_class(src, name):
    return os.path.exists(os.path.join(src, "bindings", name + ".pkg"))


def judge(src, jvm, log, output, shots, heard, session):
    """Every fault found, as text."""
    faults = []
    for line in log:
        if line.startswith("example: script error"):
            faults.append("script error in the log: " + line)
    text = "\n".join(log) + "\n" + output
    if session in text:
        faults.append("the platform session reached the log or the output")
    if PASSWORD in "\n".join(log):
        faults.append("the typed password reached the log")

    states = final_states(log)
    evidence = dict(EVIDENCE)
    evidence["login"] = EVIDENCE["login"] + [LOGIN_EVIDENCE[jvm]]
    for name in ROWS:
        state, detail = states.get(name, ("missing", ""))
        if name in OPTIONAL and state == "na":
            present = [c for c in OPTIONAL[name] if has_class(src, c)]
            if len(present) == len(OPTIONAL[name]):
                faults.append("%s: n/a (%s) although this build has %s" % (name, detail, ", ".join(present)))
        elif state != "ok":
            faults.append("%s: %s %s" % (name, state, detail))
        else:
            for pattern in evidence.get(name, []):
                if not any(re.match(pattern, line) for line in log):
                    faults.append("%s: ok, but no log line matches %s" % (name, pattern))
    for pattern in ALWAYS:
        if not any(re.match(pattern, line) for line in log):
            faults.append("no log line matches %s" % pattern)
    if ("Aria", 300, 600) not in heard:
        faults.append("the other players never heard the hero walk to 300, 600 (heard %r)" % heard[-3:])

    final, login, tutorial = shots.get("final"), shots.get("login"), shots.get("tutorial")
    for what, png in (("final", final), ("login", login), ("tutorial", tutorial)):
        if png is None:
            faults.append("no %s screenshot" % what)
    if faults:
        return faults

    for what, point, colour in LOGIN_POINTS:
        got = pixel(login, *point)
        if not close(got, colour):
            faults.append("login screenshot: %s at %r: %r, expected %r" % (what, point, got, colour))
    # The typed name shows in the account field, the password as stars: light glyphs in both.
    for what, box in (("account name", (206, 566, 380, 600)), ("password stars", (206, 486, 380, 520))):
        if not area_has(login, box, (255, 255, 255), 40):
            faults.append("login screenshot: no %s glyphs inside %r" % (what, box))

    # The tutorial's mask darkens everything but the bag.
    bar_t, bar_f = pixel(tutorial, *TOP_BAR), pixel(final, *TOP_BAR)
    if not brightness(bar_t) < 0.6 * brightness(bar_f):
        faults.append("tutorial screenshot: the top bar is not dimmed (%r, undimmed %r)" % (bar_t, bar_f))
    bag_t, bag_f = pixel(tutorial, *BAG_POINT), pixel(final, *BAG_POINT)
    if not close(bag_t, bag_f, 6):
        faults.append("tutorial screenshot: the highlighted bag is dimmed (%r, undimmed %r)" % (bag_t, bag_f))
    if not area_has(tutorial, SLOT1, GEM) or area_has(tutorial, SLOT3, GEM):
        faults.append("tutorial screenshot: the gem is not in slot 1 before the drag")

    for what, point, colour in FINAL_POINTS:
        got = pixel(final, *point)
        if not close(got, colour):
            faults.append("final screenshot: %s at %r: %r, expected %r" % (what, point, got, colour))
    if area_has(final, SLOT1, GEM) or not area_has(final, SLOT3, GEM):
        faults.append("final screenshot: the gem is not in slot 3 after the drag")
    if not area_has(final, (276, 604, 324, 660), TUNIC, 8):
        faults.append("final screenshot: the hero is not standing at 300, 600")
    if not area_has(final, (0, 412, 640, 732), BRAM_TUNIC, 8):
        faults.append("final screenshot: no other player in the town")
    lid = pixel(final, *CHEST_LID)
    if not close(lid, CHEST_OPEN, 3):
        faults.append("final screenshot: chest lid %r, expected it open %r" % (lid, CHEST_OPEN))
    for i, name in enumerate(ROWS):
        x = COLUMNS[i // PER_COLUMN] + LIGHT // 2
        y = ROW_TOP - (i % PER_COLUMN) * ROW_STEP
        state = states.get(name, ("missing", ""))[0]
        got = pixel(final, x, y)
        if state in STATE_COLOURS and not close(got, STATE_COLOURS[state], 3):
            faults.append("final screenshot: light of %s (%s) at %r: %r" % (name, state, (x, y), got))
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--player", required=True)
    ap.add_argument("--pack", required=True)
    ap.add_argument("--devserver", required=True)
    ap.add_argument("--anim", required=True)
    ap.add_argument("--fx", required=True)
    ap.add_argument("--font", default="")
    ap.add_argument("--jvm", action="store_true")
    a = ap.parse_args()
    deadline = time.monotonic() + 100

    shutil.rmtree(a.work, ignore_errors=True)
    stage, pkg, update = (os.path.join(a.work, d) for d in ("src", "pkg", "update"))
    writable = os.path.join(a.work, "writable")
    os.makedirs(writable)
    env = dict(os.environ, KIVO_ANIM=a.anim, KIVO_FX=a.fx)
    subprocess.run(["bash", os.path.join(a.source, "examples", "stage.sh"), stage] + ([a.font] if a.font else []),
                   check=True, timeout=60, env=env)
    # The desktop host reports package version 1; without it the version code is 0.
    pkg_version = "1" if a.jvm else "0"
    subprocess.run([a.pack, stage, pkg, "--version", "1", "--pkg-version", pkg_version], check=True, timeout=30,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(stage, "data", "news.txt"), "w") as f:
        f.write(NEWS + "\n")
    subprocess.run([a.pack, stage, update, "--update-from", pkg], check=True, timeout=30, stdout=subprocess.DEVNULL)

    web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=update))
    threading.Thread(target=web.serve_forever, daemon=True).start()
    servers, stop = [], threading.Event()
    heard = []
    try:
        world, world_port = start_devserver(a.devserver, "echo", deadline)
        servers.append(world)
        session, session_port = start_devserver(a.devserver, "broadcast", deadline)
        servers.append(session)
        bot = load_bot(a.source).Bot(session_port, ["Bram", "Cyra"])

        def play_bot():
            # Two players walking until the game has been judged; bounded by the deadline.
            while not stop.is_set() and time.monotonic() < deadline:
                bot.walk()
                if not bot.read():
                    break
                stop.wait(0.05)
            bot.read()
            heard.extend(bot.heard)
            bot.close()
        bot_thread = threading.Thread(target=play_bot, daemon=True)
        bot_thread.start()

        with open(os.path.join(writable, "example.cfg"), "w") as f:
            f.write("server_port=%d\nbroadcast_port=%d\nupdate_url=http://127.0.0.1:%d/\n"
                    % (world_port, session_port, web.server_address[1]))
        session_secret = "s" + secrets.token_hex(8)
        shots = {name: os.path.join(a.work, "%s.png" % name) for name in SHOTS}
        shots["final"] = os.path.join(a.work, "final.png")
        cmd = [a.player, "--headless", "--package", pkg, "--writable", writable, "--frames", str(FRAMES),
               "--input", os.path.join(a.source, "examples", "play.input"), "--screenshot", shots["final"]]
        for name, frame in SHOTS.items():
            cmd += ["--screenshot", "%s@%d" % (shots[name], frame)]
        run_env = dict(os.environ)
        if a.jvm:
            cmd.insert(1, "--jvm")
            run_env["KIVO_LOGIN"] = "aria:" + session_secret
        run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=run_env,
                             timeout=max(5.0, deadline - time.monotonic()))
        stop.set()
        bot_thread.join(max(0.0, deadline - time.monotonic()))
    finally:
        stop.set()
        web.shutdown()
        for s in servers:
            s.terminate()
        for s in servers:
            s.wait(timeout=10)

    with open(os.path.join(a.work, "player.log"), "w") as f:
        f.write(run.stdout)
    faults = []
    if run.returncode != 0:
        faults.append("player exit status %d" % run.returncode)
    log_path = os.path.join(writable, "debug.log")
    log = open(log_path, encoding="utf-8", errors="replace").read().splitlines() if os.path.exists(log_path) else []
    if not log:
        faults.append("no debug.log in the writable directory")
    pngs = {name: read_png(path) if os.path.exists(path) else None for name, path in shots.items()}
    faults += judge(a.source, a.jvm, log, run.stdout, pngs, heard, session_secret)
    if faults:
        sys.stdout.write(run.stdout[-4000:])
        print("(the whole output: %s)" % os.path.join(a.work, "player.log"))
        for f in faults:
            print("FAULT " + f)
        return 1
    print("example game (%s): every check passed, screenshots in %s" % ("jvm" if a.jvm else "offline", a.work))
    return 0


if __name__ == "__main__":
    sys.exit(main())
