#!/usr/bin/env bash
# Lays out the example game's resource tree in OUT_DIR, ready for kivo-pack: the scripts and
# data of examples/game, the pictures made by examples/art/make_art.py, the atlases, frame list
# and animations made by kivo-anim from them and from examples/art/anim/*.txt, the particle
# effects made by kivo-fx from examples/art/fx/*.json, the protocol descriptor sets compiled
# from examples/game/proto/*.proto and proto/config/files.proto, and a TrueType font.
# Usage: examples/stage.sh OUT_DIR [FONT_FILE]
# The tools are taken from KIVO_ANIM and KIVO_FX, else from build/tools/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:?usage: stage.sh OUT_DIR [FONT_FILE]}"
font="${2:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}"
anim="${KIVO_ANIM:-$root/build/tools/anim/kivo-anim}"
fx="${KIVO_FX:-$root/build/tools/fx/kivo-fx}"
rm -rf "$out"
mkdir -p "$out"
cp -r "$here/game/." "$out/"
pieces="$out.pieces"
rm -rf "$pieces"
python3 "$here/art/make_art.py" "$out/images" "$pieces"
cp "$pieces/Cursor.png" "$out/images/Cursor.png"   # the text fields' cursor
cp -r "$pieces/people" "$out/images/people"

# Atlases of single pictures and the frame list naming them; the animations on top.
mkdir -p "$out/atlas" "$out/anim"
"$anim" atlas --padding 2 --texture atlas/items.png "$pieces/items" "$out/atlas/items.png" "$out/anim/frames" >/dev/null
"$anim" atlas --append --padding 2 --texture atlas/ui.png "$pieces/ui" "$out/atlas/ui.png" "$out/anim/frames" >/dev/null
"$anim" atlas --append --padding 2 --texture atlas/people.png "$pieces/walkers" "$out/atlas/people.png" "$out/anim/frames" >/dev/null
"$anim" compile anim "$here/art/anim/ui.txt" "$out/anim/ui.anim"
"$anim" compile anim "$here/art/anim/people.txt" "$out/anim/people.anim"
"$anim" compile index "$here/art/anim/index.txt" "$out/anim/index"

# Particle effects ("particles/<name>.par") and their texture ("fx/spark.png" in an effect
# names "particles/textures/spark.png").
mkdir -p "$out/particles/textures"
for f in "$here"/art/fx/*.json; do
  "$fx" encode "$f" "$out/particles/$(basename "$f" .json).par"
done
cp "$pieces/spark.png" "$out/particles/textures/spark.png"
rm -rf "$pieces"

protoc --proto_path="$here/game/proto" --descriptor_set_out="$out/proto/example.desc" \
  "$here"/game/proto/*.proto
protoc --proto_path="$root/proto/config" --descriptor_set_out="$out/proto/files.desc" \
  "$root/proto/config/files.proto"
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
