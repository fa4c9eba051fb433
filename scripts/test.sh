#!/usr/bin/env bash
# Runs the linters (scripts/lint.sh), then builds everything and runs every test
# suite: page unit tests (node), page tests in headless Chromium, host unit tests
# (GoogleTest via CTest, also under ThreadSanitizer and AddressSanitizer with
# UndefinedBehaviorSanitizer), the desktop tests of the real window under Xvfb, and the
# Debian package round trip (scripts/package-check.sh). Runs all suites, then fails
# if any failed.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
suite() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: ok"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

suite "lint" bash scripts/lint.sh
suite "build page" node web/build.mjs
suite "unit tests" node --test --test-timeout=120000 web/test/unit/
suite "browser tests" timeout 1200 node --test --test-concurrency=1 --test-timeout=300000 web/test/browser/
if [ -f host/CMakeLists.txt ]; then
  suite "build host" bash -c 'cmake -S host -B host/build -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build host/build -j2'
  suite "host unit tests" ctest --test-dir host/build --output-on-failure
  # The same unit tests under ThreadSanitizer, and under AddressSanitizer with
  # UndefinedBehaviorSanitizer, each in a build folder of its own (only the tests built).
  for sanitizer in thread address; do
    suite "host unit tests ($sanitizer sanitizer)" bash -c "cmake -S host -B host/build-$sanitizer -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIN_SANITIZE=$sanitizer >/dev/null && cmake --build host/build-$sanitizer --target host_unit_tests -j4 && ctest --test-dir host/build-$sanitizer --output-on-failure -j4"
  done
  if ls host/tests/e2e/*.test.js >/dev/null 2>&1; then
    suite "desktop tests" timeout 1200 xvfb-run -a -s '-screen 0 1600x1000x24' node --test --test-concurrency=1 --test-timeout=300000 host/tests/e2e/
  fi
  suite "package round trip" bash scripts/package-check.sh
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
