#!/usr/bin/env bash
# make lint: ESLint and the unused-export check (knip) over the JavaScript, and
# clang-format and clang-tidy over the host's sources. Every check runs; the script
# fails if any of them failed, naming it. clang-tidy's verdict is remembered per
# content of the sources and of its configuration, so an unchanged host is not
# parsed again.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
check() {
  local name=$1; shift
  if "$@"; then echo "lint: $name ok"; else echo "lint: $name FAILED"; failed+=("$name"); fi
}

mapfile -t host_sources < <(git ls-files 'host/src/*.cpp' 'host/src/*.h')
mapfile -t host_units < <(git ls-files 'host/src/*.cpp')

tidy() {
  local flags stamp dir=host/build/lint
  # The sources include the contract header that the host's build generates.
  node web/contract.mjs header "$dir/generated/contract.h" || return 1
  flags="-std=c++17 -Ihost/src -I$dir/generated $(pkg-config --cflags webkit2gtk-4.1 gtk+-3.0 libbrotlienc libbrotlidec poppler)"
  stamp=$(cat host/.clang-tidy "${host_sources[@]}" "$dir/generated/contract.h" <(echo "$flags") | sha256sum | cut -d' ' -f1)
  if [ "$(cat "$dir/tidy-passed" 2>/dev/null)" = "$stamp" ]; then return 0; fi
  # One file per process, one per core; each prints only its findings.
  # shellcheck disable=SC2086
  printf '%s\n' "${host_units[@]}" |
    xargs -P"$(nproc)" -I{} clang-tidy --quiet --config-file=host/.clang-tidy {} -- $flags 2> >(grep -v ' warnings\? generated\.$' >&2) || return 1
  mkdir -p "$dir" && echo "$stamp" > "$dir/tidy-passed"
}

check eslint npx --no-install eslint --max-warnings=0 web bench scripts host/tests/e2e eslint.config.js
check "unused exports (knip)" npx --no-install knip --no-progress
check clang-format clang-format --dry-run --Werror "${host_sources[@]}"
check clang-tidy tidy

if [ ${#failed[@]} -gt 0 ]; then
  echo "lint FAILED: ${failed[*]}"
  exit 1
fi
echo "lint passed"
