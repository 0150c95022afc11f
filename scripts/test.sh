#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: a
# repeatable run of every fuzz target, the Windows DLLs' checks and their
# comparison with the Linux plug-ins under wine64, then the suite once as
# released and once under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the engine on many threads at once under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
FUZZ_RUNS=${FUZZ_RUNS:-100000} bash scripts/fuzz.sh
bash scripts/windows.sh
cmake --workflow --preset default
cmake --workflow --preset asan
cmake --workflow --preset tsan
