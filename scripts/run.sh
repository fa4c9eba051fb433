#!/usr/bin/env bash
# Starts the reader: the desktop host when it is built and a display is present,
# otherwise the page served on 127.0.0.1 for a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=host/build/quorin-reader
if [ -x "$exe" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe"
fi
if [ -x "$exe" ]; then
  echo "No display found: the desktop window needs X11 or Wayland. Serving the page for a browser instead (make serve)."
fi
exec node web/serve.mjs
