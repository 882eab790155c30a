#!/usr/bin/env bash
# Runs the example game: builds the player and the tools, packs examples/game into
# out/example-pkg, starts the development game server and runs the player on the package.
#   bash scripts/run-example.sh            headless, writes out/example.png
#   bash scripts/run-example.sh --window   in a window (close it to stop)
# Other arguments go to kivo-player.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD="${KIVO_BUILD_DIR:-build}"

window=0
args=()
for a in "$@"; do
  if [ "$a" = "--window" ]; then window=1; else args+=("$a"); fi
done

bash scripts/setup.sh "$BUILD"
cmake --build "$BUILD" --target kivo-player kivo-pack kivo-devserver -j "${JOBS:-$(nproc)}"

OUT="$ROOT/out"
mkdir -p "$OUT"
stage="$OUT/example-src"
pkg="$OUT/example-pkg"
writable="$OUT/example-writable"
www="$OUT/example-www"

bash examples/stage.sh "$stage"
rm -rf "$pkg"
"$BUILD/tools/pack/kivo-pack" "$stage" "$pkg" --version 1 >/dev/null

# What the game downloads: the message of the day, through a file URL.
mkdir -p "$www" "$writable"
printf 'Double gold on slimes this weekend!\n' > "$www/motd.txt"

# The game server, bounded so it always stops; its port goes to the game's settings.
if [ "$window" = 1 ]; then seconds=3600; else seconds=60; fi
server_log="$OUT/example-devserver.log"
"$BUILD/tools/devserver/kivo-devserver" --port 0 --max-seconds "$seconds" >"$server_log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$server_log")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "run-example: the game server did not start:" >&2
  cat "$server_log" >&2
  exit 1
fi
printf 'server_port=%s\nmotd_url=file://%s/motd.txt\n' "$port" "$www" > "$writable/example.cfg"

player=("$BUILD/host/kivo-player" --package "$pkg" --writable "$writable")
if [ "$window" = 1 ]; then
  "${player[@]}" ${args[@]+"${args[@]}"}
  echo "run-example: the game's log is $writable/debug.log"
else
  "${player[@]}" --headless --frames 240 --input examples/tap-chest.input \
    --screenshot "$OUT/example.png" ${args[@]+"${args[@]}"}
  echo "run-example: screenshot written to $OUT/example.png (log: $writable/debug.log)"
fi
