#!/usr/bin/env bash
# Lays out the example game's resource tree in OUT_DIR, ready for kivo-pack: the scripts and
# data of examples/game, the pictures made by examples/art/make_art.py, the protocol
# descriptor set compiled from examples/game/proto/*.proto and a TrueType font.
# Usage: examples/stage.sh OUT_DIR [FONT_FILE]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: stage.sh OUT_DIR [FONT_FILE]}"
font="${2:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}"
rm -rf "$out"
mkdir -p "$out"
cp -r "$here/game/." "$out/"
python3 "$here/art/make_art.py" "$out/images"
protoc --proto_path="$here/game/proto" --descriptor_set_out="$out/proto/example.desc" \
  "$here"/game/proto/*.proto
mkdir -p "$out/fonts"
if [ -f "$font" ]; then
  cp "$font" "$out/fonts/game.ttf"
  # The glyph atlas's default font, with the licence of the package it comes from.
  cp "$font" "$out/fonts/Lolita.ttf"
  licence="/usr/share/doc/$(dpkg -S "$font" 2>/dev/null | head -1 | cut -d: -f1)/copyright"
  if [ -f "$licence" ]; then cp "$licence" "$out/fonts/Lolita.LICENSE.txt"; fi
else
  echo "stage: no font at $font; labels fall back to the pixel font" >&2
fi
