#!/usr/bin/env bash
# Desktop bridge benchmark (needs host/build/quorin-reader): 200 MB of file bytes
# written and read back through the page's bridge in the real window. Runs under
# its own Xvfb unless a display is given.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x host/build/quorin-reader ]; then
  echo "host/build/quorin-reader is not built (make host)"; exit 1
fi
if [ -n "${DISPLAY:-}" ]; then
  exec node bench/bridge-bytes-measure.mjs
fi
exec xvfb-run -a -s '-screen 0 1600x1000x24' node bench/bridge-bytes-measure.mjs
