#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once as
# released and once under AddressSanitizer and UndefinedBehaviorSanitizer,
# after a repeatable run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
FUZZ_RUNS=${FUZZ_RUNS:-100000} bash scripts/fuzz.sh
cmake --workflow --preset default
cmake --workflow --preset asan
