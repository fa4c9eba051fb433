#!/usr/bin/env bash
# Desktop PDF benchmark (needs host/build/quorin-reader and quorin-pdf-text): the
# native helper against pdftotext, alone and from the file choice to the first
# word in the real window. Runs under its own Xvfb unless a display is given.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x host/build/quorin-pdf-text ]; then
  echo "host/build/quorin-pdf-text is not built (make host)"; exit 1
fi
if [ -n "${DISPLAY:-}" ]; then
  exec node bench/pdf-native-measure.mjs
fi
exec xvfb-run -a -s '-screen 0 1600x1000x24' node bench/pdf-native-measure.mjs
