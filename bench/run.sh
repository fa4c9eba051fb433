#!/usr/bin/env bash
# Runs every benchmark: bench/*.bench.mjs with node (browser ones drive Chromium),
# then the desktop host's benchmark under Xvfb when it exists. Figures go to stdout
# and to bench/out/.
set -uo pipefail
cd "$(dirname "$0")/.."
mkdir -p bench/out
status=0
for b in bench/*.bench.mjs; do
  [ -e "$b" ] || continue
  echo "=== $b"
  node "$b" || status=1
done
for b in bench/*.bench.sh; do
  [ -e "$b" ] || continue
  echo "=== $b"
  bash "$b" || status=1
done
exit $status
