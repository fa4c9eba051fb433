#!/usr/bin/env bash
# Desktop reading-while-loading benchmark (needs host/build/quorin-reader and
# quorin-pdf-text): a 2,415-page PDF named on the command line and a 100 MB TXT
# chosen in the real window, to their first word, against pdftotext -raw and wc -w,
# and the page's main thread while the TXT loads. Runs under its own Xvfb unless a
# display is given.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x host/build/quorin-reader ] || [ ! -x host/build/quorin-pdf-text ]; then
  echo "host/build/quorin-reader or quorin-pdf-text is not built (make host)"; exit 1
fi
if [ -n "${DISPLAY:-}" ]; then
  exec node bench/desktop-reading-measure.mjs
fi
exec xvfb-run -a -s '-screen 0 1600x1000x24' node bench/desktop-reading-measure.mjs
