#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs each one for
# FUZZ_SECONDS (default 60) from its committed seed corpus, side by side.
# A finding stops the run with the crashing input saved in build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build-fuzz/findings
pids=()
for target in build-fuzz/fuzz/fuzz_*; do
  name=${target##*/fuzz_}
  work=$(mktemp -d)
  [[ -d fuzz/corpus/$name ]] && cp -r "fuzz/corpus/$name/." "$work/"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$name-" "$work" >"build-fuzz/findings/$name.log" 2>&1 &
  pids+=("$!:$name")
done
failed=0
for entry in "${pids[@]}"; do
  if wait "${entry%%:*}"; then
    echo "fuzz ${entry#*:}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/findings/${entry#*:}.log" | awk '{print $2}') runs, no finding"
  else
    echo "fuzz ${entry#*:}: FINDING, see build-fuzz/findings/${entry#*:}.log" >&2
    tail -30 "build-fuzz/findings/${entry#*:}.log" >&2
    failed=1
  fi
done
exit $failed
