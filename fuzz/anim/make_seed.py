#!/usr/bin/env python3
"""Joins a compiled index, frame list and animation file into one fuzz input:
two little-endian 16-bit lengths, the index, the frame list, then the animation file."""
import struct
import sys

index, frames, anim, out = sys.argv[1:5]
parts = [open(p, "rb").read() for p in (index, frames, anim)]
with open(out, "wb") as f:
    f.write(struct.pack("<HH", len(parts[0]), len(parts[1])))
    for p in parts:
        f.write(p)
