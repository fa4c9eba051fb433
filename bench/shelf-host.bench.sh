#!/usr/bin/env bash
# Desktop benchmark of the shelf (needs host/build/quorin-reader): start-up with a
# 200-entry shelf against an empty one, and reopening a 500,000-word EPUB from the
# shelf against the file input. Runs under its own Xvfb unless a display is given.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x host/build/quorin-reader ]; then
  echo "host/build/quorin-reader is not built (make host)"; exit 1
fi
if [ -n "${DISPLAY:-}" ]; then
  exec node --experimental-websocket bench/shelf-host-measure.mjs
fi
exec xvfb-run -a -s '-screen 0 1600x1000x24' node --experimental-websocket bench/shelf-host-measure.mjs
