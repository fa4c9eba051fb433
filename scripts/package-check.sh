#!/usr/bin/env bash
# The desktop package round trip: validates the desktop entry and the AppStream
# metadata, builds the Debian package, installs it with apt-get, starts the installed
# reader under Xvfb with a book on its command line and checks that the book opened,
# then removes the package again (also when a step fails).
set -euo pipefail
cd "$(dirname "$0")/.."

desktop-file-validate host/packaging/com.quorin.reader.desktop
appstreamcli validate --no-net host/packaging/com.quorin.reader.metainfo.xml

rm -f host/build/quorin-reader_*.deb
(cd host/build && cpack -G DEB >/dev/null)
deb=$(ls host/build/quorin-reader_*.deb)
echo "built $deb"

if dpkg -s quorin-reader >/dev/null 2>&1; then
  echo "quorin-reader is already installed on this machine: not touching it" >&2
  exit 1
fi
remove() { apt-get remove -y quorin-reader >/dev/null 2>&1 || true; }
trap remove EXIT
DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y --no-install-recommends "./$deb"
timeout 600 xvfb-run -a -s '-screen 0 1600x1000x24' \
  node --test --test-concurrency=1 --test-timeout=300000 host/tests/package/
