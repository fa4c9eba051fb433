#!/usr/bin/env bash
# Desktop host benchmark (needs host/build/quorin-reader): start to the page's load
# event, and the memory (PSS) of the host and its WebKit processes with a
# 500,000-word book open. Runs under its own Xvfb unless a display is given.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x host/build/quorin-reader ]; then
  echo "host/build/quorin-reader is not built (make host)"; exit 1
fi
if [ -n "${DISPLAY:-}" ]; then
  exec node bench/host-measure.mjs
fi
exec xvfb-run -a -s '-screen 0 1600x1000x24' node bench/host-measure.mjs
