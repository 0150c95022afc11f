#!/usr/bin/env bash
# Quick start: installs what is missing, builds, and converts the example
# song with a chain of converters, drawing what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default
cmake --build --preset default

input=examples/example.mid
output=build/example-converted.mid
picture=build/example-converted.svg
# Starts to sixteenths, volume jumps into ramps, phrase markers every two
# bars, and an accent on the first note of each phrase (seed 1: the same
# result every time).
build/bin/zorp convert "$input" "$output" \
    --preset examples/presets/phrase_accents.json \
    --convert quantizer,smoother,phraser,articulator \
    --seed 1 \
    --picture "$picture"

echo
echo "quickstart: converted $input into $output"
echo "quickstart: what changed, as a piano roll: $picture"
echo "quickstart: see the records with: build/bin/zorp dump $output"
echo "quickstart: the converters and their settings: build/bin/zorp help"
