#!/usr/bin/env python3
"""Writes the byte streams of fuzz_net from a readable description.

Usage: make_seeds.py <streams.txt> <dir>
Each "stream NAME" starts a file; then one piece a line:
  frame ID CODE TEXT   a whole frame (TEXT may be empty; \\xNN escapes allowed)
  filled ID SIZE       a whole frame of SIZE content bytes
  header LENGTH        a length field alone, whatever it claims
  cut ID CODE TEXT     a frame missing its last content byte
"""
import os
import struct
import sys


def text(s):
    return s.encode("latin-1").decode("unicode_escape").encode("latin-1")


def frame(fid, code, content):
    return struct.pack(">III", len(content) + 12, fid, code) + content


def main():
    src, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    streams = {}
    name = None
    for line in open(src, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        if word == "stream":
            name = rest.strip()
            streams[name] = b""
            continue
        if word == "frame" or word == "cut":
            fid, code, content = (rest.split(" ", 2) + [""])[:3]
            data = frame(int(fid), int(code), text(content))
            streams[name] += data[:-1] if word == "cut" else data
        elif word == "filled":
            fid, size = rest.split()
            streams[name] += frame(int(fid), 0, bytes(i % 251 for i in range(int(size))))
        elif word == "header":
            streams[name] += struct.pack(">I", int(rest))
        else:
            sys.exit("%s: unknown piece %r" % (src, word))
    for n, data in streams.items():
        with open(os.path.join(out, n), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
