#!/usr/bin/env bash
# Runs the example game: builds the player and the tools, stages and packs examples/game into
# out/example-pkg, makes an update of it (out/example-update, served over HTTP by a local
# server), starts the development game servers (echo for the world, broadcast for the
# session) and a bot playing two other players, then runs the player on the package with
# the desktop host's account login.
#   bash scripts/run-example.sh             in a window where there is a display, else headless
#   bash scripts/run-example.sh --window    always in a window (close it to stop)
#   bash scripts/run-example.sh --headless  always headless: replays examples/play.input and
#                                           writes out/example.png (and example-login.png,
#                                           example-tutorial.png)
# Other arguments go to kivo-player. KIVO_LOGIN=USER:SESSION sets the platform account.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD="${KIVO_BUILD_DIR:-build}"

mode=""
why="asked for"
args=()
for a in "$@"; do
  case "$a" in
    --window) mode=window ;;
    --headless) mode=headless ;;
    *) args+=("$a") ;;
  esac
done
if [ -z "$mode" ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    mode=window why="there is a display"
  else
    mode=headless why="no display"
  fi
fi

bash scripts/setup.sh "$BUILD"
cmake --build "$BUILD" --target kivo-player kivo-pack kivo-devserver kivo-anim kivo-fx -j "${JOBS:-6}"

OUT="$ROOT/out"
mkdir -p "$OUT"
stage="$OUT/example-src"
pkg="$OUT/example-pkg"
update="$OUT/example-update"
writable="$OUT/example-writable"
export KIVO_ANIM="$BUILD/tools/anim/kivo-anim" KIVO_FX="$BUILD/tools/fx/kivo-fx"

# The package (version 1, for the desktop host's package version 1) and its update
# (version 2: this week's news).
bash examples/stage.sh "$stage"
rm -rf "$pkg" "$update" "$writable"
"$BUILD/tools/pack/kivo-pack" "$stage" "$pkg" --version 1 --pkg-version 1 >/dev/null
printf 'News: double gold on slimes this weekend!\n' > "$stage/data/news.txt"
"$BUILD/tools/pack/kivo-pack" "$stage" "$update" --update-from "$pkg" >/dev/null
mkdir -p "$writable"

if [ "$mode" = window ]; then seconds=3600; else seconds=60; fi
pids=()
cleanup() {
  for p in ${pids[@]+"${pids[@]}"}; do kill "$p" 2>/dev/null || true; done
  for p in ${pids[@]+"${pids[@]}"}; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

# Waits for a line matching a sed expression in a log; prints the captured port.
port_of() {
  local log="$1" expr="$2" pid="$3" port=""
  for _ in $(seq 200); do
    port=$(sed -n "$expr" "$log" | head -1)
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$port" ]; then
    echo "run-example: a server did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  echo "$port"
}

"$BUILD/tools/devserver/kivo-devserver" --port 0 --mode echo --max-seconds "$seconds" >"$OUT/example-world.log" 2>&1 &
pids+=($!)
world=$(port_of "$OUT/example-world.log" 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$!")
"$BUILD/tools/devserver/kivo-devserver" --port 0 --mode broadcast --max-seconds "$seconds" >"$OUT/example-session.log" 2>&1 &
pids+=($!)
session=$(port_of "$OUT/example-session.log" 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$!")
python3 -u -m http.server --bind 127.0.0.1 --directory "$update" 0 >"$OUT/example-http.log" 2>&1 &
pids+=($!)
http=$(port_of "$OUT/example-http.log" 's/^Serving HTTP on [0-9.]* port \([0-9]*\).*$/\1/p' "$!")
python3 -u examples/bot.py --port "$session" --seconds "$seconds" >"$OUT/example-bot.log" 2>&1 &
pids+=($!)

printf 'server_port=%s\nbroadcast_port=%s\nupdate_url=http://127.0.0.1:%s/\n' "$world" "$session" "$http" \
  > "$writable/example.cfg"

# The account comes through the environment, so it never shows in the process list.
export KIVO_LOGIN="${KIVO_LOGIN:-aria:example-session-$$}"
player=("$BUILD/host/kivo-player" --jvm --package "$pkg" --writable "$writable")
if [ "$mode" = window ]; then
  echo "run-example: in a window ($why): log in, tap the town to walk, hold an item to drag it"
  "${player[@]}" ${args[@]+"${args[@]}"}
  echo "run-example: the game's log is $writable/debug.log"
else
  echo "run-example: headless ($why), replaying examples/play.input"
  "${player[@]}" --headless --frames 480 --input examples/play.input \
    --screenshot "$OUT/example-login.png@80" --screenshot "$OUT/example-tutorial.png@160" \
    --screenshot "$OUT/example.png" ${args[@]+"${args[@]}"}
  echo "run-example: screenshots in $OUT/example.png, example-login.png, example-tutorial.png (log: $writable/debug.log)"
fi
