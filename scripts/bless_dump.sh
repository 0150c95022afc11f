#!/usr/bin/env bash
# Rewrites tests/golden/example.dump.txt from what `zorp dump` prints for
# examples/example.mid. Run it only after a deliberate change to dump's
# output (or to the example), then read the difference before committing
# it: the golden text is what host_dump_golden_test holds the tool to.
# Usage: scripts/bless_dump.sh [BUILD_DIR]   (default: build, configured
# with the default preset when it is not there yet)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [[ ! -f $build/CMakeCache.txt ]]; then
  if [[ $build == build ]]; then cmake --preset default >/dev/null
  else cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; fi
fi
cmake --build "$build" --target zorp
golden=tests/golden/example.dump.txt
mkdir -p "$(dirname "$golden")"
# Written aside first, so that a failing dump leaves the golden text as it was.
trap 'rm -f "$golden.new"' EXIT
"$build/bin/zorp" dump examples/example.mid >"$golden.new"
mv "$golden.new" "$golden"
echo "wrote $golden ($(wc -l <"$golden") lines)"
