#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs each one from
# its committed seed corpus, side by side: for FUZZ_SECONDS (default 60), or,
# when FUZZ_RUNS is set, for that many inputs from a fixed seed, which makes
# the run repeatable (CI). A finding fails the run; the input that caused it
# is saved in build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time="${FUZZ_SECONDS:-60}")
[[ -n ${FUZZ_RUNS:-} ]] && limit=(-runs="$FUZZ_RUNS" -seed=1)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build-fuzz/findings
pids=()
for target in build-fuzz/fuzz/fuzz_*; do
  name=${target##*/fuzz_}
  work=$(mktemp -d)
  [[ -d fuzz/corpus/$name ]] && cp -r "fuzz/corpus/$name/." "$work/"
  "$target" "${limit[@]}" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$name-" "$work" >"build-fuzz/findings/$name.log" 2>&1 &
  pids+=("$!:$name")
done
failed=0
passed=0
for entry in "${pids[@]}"; do
  if wait "${entry%%:*}"; then
    passed=$((passed + 1))
    log="build-fuzz/findings/${entry#*:}.log"
    runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{print $2}')
    echo "fuzz ${entry#*:}: $runs runs, no finding"
  else
    echo "fuzz ${entry#*:}: FINDING, see build-fuzz/findings/${entry#*:}.log" >&2
    tail -30 "build-fuzz/findings/${entry#*:}.log" >&2
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
