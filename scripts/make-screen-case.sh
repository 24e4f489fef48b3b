#!/usr/bin/env bash
# Makes a screen of N condition folders in the given folder, 5 replicates
# each, copied round-robin from the standard example's replicates (condition
# i takes its files from example condition i mod 3), for timing runs of many
# conditions.
# Usage: scripts/make-screen-case.sh <folder> <conditions>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: make-screen-case.sh <folder> <conditions>}"
n="${2:?usage: make-screen-case.sh <folder> <conditions>}"
mkdir -p "$target"
sources=("$root"/tests/data/standard/input/MST_data_*/)
for ((i = 1; i <= n; i++)); do
  src="${sources[$(((i - 1) % ${#sources[@]}))]}"
  dir="$target/$(printf 'MST_data_S%03d_pH7' "$i")"
  mkdir -p "$dir"
  files=("$src"Replicate_*.csv)
  for r in 1 2 3 4 5; do
    cp "${files[$(((r - 1) % ${#files[@]}))]}" "$dir/Replicate_$r.csv"
  done
done
