#!/usr/bin/env bash
# Start benchmark of the desktop window against Foliate (a GTK + WebKitGTK e-book
# reader), started alternately in the same run: start to a painted page, idle
# memory, memory with a 500,000-word EPUB open, and that EPUB's first word in the
# window against unzip + stripping tags. Foliate is installed here, for this
# benchmark only. Runs under its own Xvfb unless a display is given.
set -euo pipefail
cd "$(dirname "$0")/.."
for exe in host/build/quorin-reader host/build/paint-watch; do
  if [ ! -x "$exe" ]; then echo "$exe is not built (make host)"; exit 1; fi
done
if ! command -v foliate >/dev/null 2>&1; then
  echo "start bench: installing Debian's foliate (the peer of this benchmark)"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends foliate ||
    echo "start bench: foliate could not be installed; its rows are left out"
fi
if [ -n "${DISPLAY:-}" ]; then
  exec node bench/start-measure.mjs
fi
exec xvfb-run -a -s '-screen 0 1280x800x24' node bench/start-measure.mjs
