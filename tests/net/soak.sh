#!/usr/bin/env bash
# Soak run of the network client against kivo-devserver in echo mode: full rate, the
# connection closed and reopened every few seconds, memory printed at the start, every ten
# seconds and at the end. Not part of CI.
#   bash tests/net/soak.sh [--seconds S (default 600)] [--reconnect S (default 5)] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_TOTAL=600
RECONNECT=5
BUILD=build
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_TOTAL="$2"; shift 2 ;;
    --reconnect) RECONNECT="$2"; shift 2 ;;
    --build) BUILD="$2"; shift 2 ;;
    -h|--help) sed -n '2,5p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ -d "$BUILD" ] || bash scripts/setup.sh "$BUILD"
cmake --build "$BUILD" -j "${JOBS:-6}" --target net_soak kivo-devserver > /dev/null
server_log=$(mktemp)
"$BUILD/tools/devserver/kivo-devserver" --port 0 --mode echo --quiet \
  --max-seconds "$(( ${SECONDS_TOTAL%.*} + 60 ))" > "$server_log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$server_log"' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$server_log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the devserver did not start" >&2; exit 1; }
echo "soak: ${SECONDS_TOTAL}s against 127.0.0.1:$port, reconnecting every ${RECONNECT}s"
"$BUILD/tests/net/net_soak" "$port" "$SECONDS_TOTAL" "$RECONNECT"
