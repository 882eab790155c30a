#!/usr/bin/env python3
"""Writes the example game's pictures as PNG files from the readable sources below.

Usage: make_art.py OUT_DIR [PIECES_DIR]

PIECES_DIR, when given, receives the single pictures that the tools pack further: items/, ui/
and walkers/ (one PNG a frame, for kivo-anim's atlases), people/ (the walkers' frame strips),
spark.png (the particle texture) and Cursor.png (the text fields' cursor).

Sprites are ASCII pictures with a palette (one character a pixel, '.' transparent);
ground tiles are drawn by small procedures; the pixel font is a table of 5x7 glyphs.
Only the standard library is used (zlib for the PNG stream).
"""
import os
import struct
import sys
import zlib

PALETTE = {
    ".": (0, 0, 0, 0),
    "k": (24, 20, 37, 255),     # outline
    "s": (244, 204, 161, 255),  # skin
    "e": (24, 20, 37, 255),     # eyes
    "h": (158, 69, 57, 255),    # hair
    "b": (60, 110, 210, 255),   # tunic
    "B": (38, 66, 140, 255),    # trousers
    "y": (250, 214, 70, 255),   # gold
    "Y": (196, 140, 28, 255),   # dark gold
    "g": (104, 214, 96, 255),   # slime
    "G": (46, 140, 70, 255),    # slime shade
    "w": (255, 255, 255, 255),
    "r": (224, 62, 72, 255),
    "R": (140, 28, 48, 255),
    "n": (150, 96, 52, 255),    # wood
    "N": (96, 58, 32, 255),     # dark wood, boots
    "m": (176, 180, 200, 255),  # iron
    "c": (80, 200, 240, 255),   # gem
    "C": (40, 110, 190, 255),
    "p": (200, 90, 220, 255),   # potion
}

HERO = [
    ["......kkkk......",
     "....kkhhhhkk....",
     "...khhhhhhhhk...",
     "...khsssssshk...",
     "...kssessessk...",
     "...kssssssssk...",
     "....kssrrssk....",
     ".....kkkkkk.....",
     "....kbbbbbbk....",
     "...kbbbyybbbk...",
     "..ksbbbbbbbbsk..",
     "..ksbyyyyyybsk..",
     "...kbbbbbbbbk...",
     "...kBBBkkBBBk...",
     "...kNNk..kNNk...",
     "...kkkk..kkkk..."],
    ["......kkkk......",
     "....kkhhhhkk....",
     "...khhhhhhhhk...",
     "...khsssssshk...",
     "...kssessessk...",
     "...kssssssssk...",
     "....kssrrssk....",
     ".....kkkkkk.....",
     "....kbbbbbbk....",
     "...kbbbyybbbk...",
     "..ksbbbbbbbbsk..",
     "..ksbyyyyyybsk..",
     "...kbbbbbbbbk...",
     "..kBBBk..kBBBk..",
     "..kNNk....kNNk..",
     "..kkkk....kkkk.."],
]

SLIME = [
    "................",
    "................",
    "................",
    "................",
    ".......kk.......",
    ".....kkggkk.....",
    "....kggggggk....",
    "...kgwwgggggk...",
    "...kgwggggggk...",
    "..kggggggggggk..",
    "..kggegggeggGk..",
    "..kgggggggggGk..",
    "..kggggrrgggGk..",
    ".kgggggggggggGk.",
    ".kGGGGGGGGGGGGk.",
    "..kkkkkkkkkkkk..",
]

CHEST = [
    ["................",
     "................",
     "................",
     "................",
     "..kkkkkkkkkkkk..",
     ".knnnnnnnnnnnnk.",
     ".knNNNNNNNNNNnk.",
     ".kmmmmmmmmmmmmk.",
     ".knnnnnyynnnnnk.",
     ".knnnnkYYknnnnk.",
     ".knnnnnyynnnnnk.",
     ".knnnnnnnnnnnnk.",
     ".knNNNNNNNNNNnk.",
     ".kmmmmmmmmmmmmk.",
     ".kkkkkkkkkkkkkk.",
     "................"],
    ["..kkkkkkkkkkkk..",
     ".knnnnnnnnnnnnk.",
     ".kmmmmmmmmmmmmk.",
     "..kkkkkkkkkkkk..",
     "..kyyyyyyyyyyk..",
     ".kyywyyyyyyyyyk.",
     ".kYyyyycyyyyyYk.",
     ".kmmmmmmmmmmmmk.",
     ".knnnnnyynnnnnk.",
     ".knnnnkYYknnnnk.",
     ".knnnnnyynnnnnk.",
     ".knnnnnnnnnnnnk.",
     ".knNNNNNNNNNNnk.",
     ".kmmmmmmmmmmmmk.",
     ".kkkkkkkkkkkkkk.",
     "................"],
]

ITEMS = [
    # coin
    ["................",
     ".....kkkkkk.....",
     "....kyyyyyyk....",
     "...kyywyyyyYk...",
     "..kyywyyyyyyYk..",
     "..kyyyyYYyyyYk..",
     "..kyyyyYyyyyYk..",
     "..kyyyyYyyyyYk..",
     "..kyyyyYyyyyYk..",
     "..kyyyyYYyyyYk..",
     "..kyyyyyyyyyYk..",
     "...kyyyyyyyYk...",
     "....kYYYYYYk....",
     ".....kkkkkk.....",
     "................",
     "................"],
    # gem
    ["................",
     "................",
     "....kkkkkkkk....",
     "...kcwcccccCk...",
     "..kcwccccccCCk..",
     ".kkkkkkkkkkkkkk.",
     ".kcccccccccccCk.",
     "..kcccccccccCk..",
     "...kcccccccCk...",
     "....kcccccCk....",
     ".....kcccCk.....",
     "......kcCk......",
     ".......kk.......",
     "................",
     "................",
     "................"],
    # heart
    ["................",
     "................",
     "..kkkk....kkkk..",
     ".krrrrk..krrrrk.",
     "krrwrrrkkrrrrrRk",
     "krwrrrrrrrrrrrRk",
     "krrrrrrrrrrrrrRk",
     "krrrrrrrrrrrrRRk",
     ".krrrrrrrrrrRRk.",
     "..krrrrrrrrRRk..",
     "...krrrrrrRRk...",
     "....krrrrRRk....",
     ".....krrRRk.....",
     "......kRRk......",
     ".......kk.......",
     "................"],
    # potion
    ["................",
     "......kkkk......",
     "......knnk......",
     "......kkkk......",
     ".......kk.......",
     "......kwwk......",
     ".....kwppwk.....",
     "....kwppppwk....",
     "...kwpppppppk...",
     "...kppwppppppk..",
     "...kpwpppppppk..",
     "...kpppppppppk..",
     "....kpppppppk...",
     ".....kkkkkkk....",
     "................",
     "................"],
]

# 5x7 glyphs of the pixel font, '#' set. Cell 6x8 in the atlas (one column and row of gap).
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "J": ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    ",": [".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."],
    ":": [".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    "+": [".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."],
    "/": [".....", "....#", "...#.", "..#..", ".#...", "#....", "....."],
    "!": ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
    "'": ["..#..", "..#..", ".#...", ".....", ".....", ".....", "....."],
    "(": ["...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."],
    ")": [".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."],
    "%": ["##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"],
    "=": [".....", ".....", "#####", ".....", "#####", ".....", "....."],
    "#": [".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."],
    "*": [".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."],
    "<": ["...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."],
    ">": [".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."],
}
FONT_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:-+/!?'()%=#*<>"
FONT_COLUMNS = 16


def write_png(path, width, height, pixels):
    """pixels: a flat list of (r, g, b, a), row by row from the top."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels[y * width + x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.px = [(0, 0, 0, 0)] * (width * height)

    def put(self, x, y, rgba):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y * self.width + x] = rgba

    def picture(self, ox, oy, rows):
        for y, row in enumerate(rows):
            for x, ch in enumerate(row):
                if ch != ".":
                    self.put(ox + x, oy + y, PALETTE[ch])

    def save(self, path):
        write_png(path, self.width, self.height, self.px)


def check_pictures():
    pictures = HERO + [SLIME] + CHEST + ITEMS
    for rows in pictures:
        assert len(rows) == 16 and all(len(r) == 16 for r in rows), rows
        assert all(ch in PALETTE for r in rows for ch in r), rows
    for ch, rows in FONT.items():
        assert len(rows) == 7 and all(len(r) == 5 for r in rows), ch
    assert set(FONT_CHARS) == set(FONT), set(FONT_CHARS) ^ set(FONT)


def strip(name, frames):
    c = Canvas(16 * len(frames), 16)
    for i, rows in enumerate(frames):
        c.picture(16 * i, 0, rows)
    return c


def noise(seed):
    state = [seed & 0x7FFFFFFF or 1]

    def next_value():
        state[0] = (state[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return state[0] >> 16

    return next_value


def tiles():
    """Four 16x16 ground tiles: grass, grass with flowers, path, water."""
    c = Canvas(64, 16)
    rnd = noise(7)
    grass, blade = (78, 160, 72, 255), (58, 128, 60, 255)
    for y in range(16):
        for x in range(16):
            for t in (0, 1):
                c.put(16 * t + x, y, blade if rnd() % 9 == 0 else grass)
    for fx, fy, col in ((3, 4, (250, 240, 120, 255)), (11, 9, (240, 120, 160, 255)), (6, 12, (255, 255, 255, 255))):
        c.put(16 + fx, fy, col)
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            c.put(16 + fx + dx, fy + dy, (250, 250, 250, 255) if col[0] != 255 else (250, 220, 90, 255))
    for y in range(16):
        for x in range(16):
            v = rnd() % 7
            c.put(32 + x, y, (196, 160, 104, 255) if v else (170, 134, 84, 255))
            wave = (x + 2 * (y // 4)) % 8 == 0 and y % 4 == 1
            c.put(48 + x, y, (150, 210, 250, 255) if wave else (60, 130, 210, 255))
    return c


def font():
    rows = (len(FONT_CHARS) + FONT_COLUMNS - 1) // FONT_COLUMNS
    c = Canvas(FONT_COLUMNS * 6, rows * 8)
    for i, ch in enumerate(FONT_CHARS):
        ox, oy = (i % FONT_COLUMNS) * 6, (i // FONT_COLUMNS) * 8
        for y, row in enumerate(FONT[ch]):
            for x, bit in enumerate(row):
                if bit == "#":
                    c.put(ox + x, oy + y, (255, 255, 255, 255))
    return c


def recolour(frames, swap):
    """The frames with some palette characters replaced (a tunic of another colour)."""
    return [[row.translate(str.maketrans(swap)) for row in rows] for rows in frames]


def panel(width, height, fill, edge, light=None):
    c = Canvas(width, height)
    for y in range(height):
        for x in range(width):
            border = x in (0, width - 1) or y in (0, height - 1)
            top = light is not None and y in (1, 2) and 0 < x < width - 1
            c.put(x, y, edge if border else light if top else fill)
    return c


def spark():
    """A soft white dot: alpha falls off from the centre."""
    c = Canvas(16, 16)
    for y in range(16):
        for x in range(16):
            d = ((x - 7.5) ** 2 + (y - 7.5) ** 2) ** 0.5 / 8.0
            a = max(0.0, 1.0 - d)
            c.put(x, y, (255, 255, 255, int(255 * a * a)))
    return c


def pieces(out):
    """Single pictures for the atlases, the walkers and the particle texture."""
    for sub in ("items", "ui", "people"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    for name, rows in zip(("coin", "gem", "heart", "potion"), ITEMS):
        strip(name, [rows]).save(os.path.join(out, "items", name + ".png"))
    panel(56, 56, (30, 34, 52, 255), (90, 100, 140, 255)).save(os.path.join(out, "ui", "slot.png"))
    panel(120, 40, (70, 130, 230, 255), (16, 20, 34, 255), (150, 190, 250, 255)).save(os.path.join(out, "ui", "button_up.png"))
    panel(120, 40, (40, 80, 170, 255), (16, 20, 34, 255), (70, 110, 200, 255)).save(os.path.join(out, "ui", "button_down.png"))
    people = {"hero": {}, "bram": {"b": "r", "B": "R"}, "cyra": {"b": "g", "B": "G", "h": "y"}, "elder": {"b": "p", "h": "m"}}
    os.makedirs(os.path.join(out, "walkers"), exist_ok=True)
    for name, swap in people.items():
        frames = recolour(HERO, swap)
        strip(name, frames).save(os.path.join(out, "people", name + ".png"))
        # The same frames four times as large, one picture each, for the walkers' atlas.
        for i, rows in enumerate(frames):
            big = Canvas(64, 64)
            big.picture(0, 0, [''.join(ch * 4 for ch in row) for row in rows for _ in range(4)])
            big.save(os.path.join(out, "walkers", "%s_%d.png" % (name, i)))
    spark().save(os.path.join(out, "spark.png"))
    cursor = Canvas(2, 16)
    for y in range(16):
        cursor.put(0, y, (255, 255, 255, 255))
        cursor.put(1, y, (255, 255, 255, 255))
    cursor.save(os.path.join(out, "Cursor.png"))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    check_pictures()
    strip("hero", HERO).save(os.path.join(out, "hero.png"))
    strip("slime", [SLIME]).save(os.path.join(out, "slime.png"))
    strip("chest", CHEST).save(os.path.join(out, "chest.png"))
    strip("items", ITEMS).save(os.path.join(out, "items.png"))
    tiles().save(os.path.join(out, "tiles.png"))
    font().save(os.path.join(out, "font.png"))
    with open(os.path.join(out, "font.txt"), "w") as f:
        # The atlas layout for the scripts: columns, cell size, then the characters in order.
        f.write("%d 6 8\n%s\n" % (FONT_COLUMNS, FONT_CHARS))
    if len(sys.argv) == 3:
        pieces(sys.argv[2])


if __name__ == "__main__":
    main()
