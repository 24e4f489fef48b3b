#!/usr/bin/env bash
# Makes the large timing case in the given folder: 6 condition folders of 15
# replicates each, copied round-robin from the standard example's replicates
# (folder g takes its files from example condition g mod 3).
# Usage: scripts/make-large-case.sh <folder>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: make-large-case.sh <folder>}"
mkdir -p "$target"
sources=("$root"/tests/data/standard/input/MST_data_*/)
for g in 1 2 3 4 5 6; do
  src="${sources[$(((g - 1) % ${#sources[@]}))]}"
  dir="$target/MST_data_Large_G${g}_pH7"
  mkdir -p "$dir"
  files=("$src"Replicate_*.csv)
  for r in $(seq 1 15); do
    cp "${files[$(((r - 1) % ${#files[@]}))]}" "$dir/Replicate_$r.csv"
  done
done
