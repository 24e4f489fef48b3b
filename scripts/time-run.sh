#!/usr/bin/env bash
# Times whole runs of the program on the golden cases (a fresh copy of the
# input folder per run) and prints the median wall time of each case.
# Usage: scripts/time-run.sh [runs] [binary]; options for the program in ARGS,
# e.g. ARGS='--jobs 2' scripts/time-run.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-5}"
binary="${2:-$root/build/mst_analysis}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for case_name in standard edge; do
  times=()
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/run" && cp -r "$root/tests/data/$case_name/input" "$work/run" && chmod -R u+w "$work/run"
    start=$(date +%s.%N)
    (cd "$work/run" && "$binary" ${ARGS:-} > /dev/null 2>&1)
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  figures=$(find "$work/run" -name '*.png' | wc -l)
  printf '%-8s median %.2f s over %d runs (%d PNG + %d SVG figures per run)\n' \
    "$case_name" "$median" "$runs" "$figures" "$figures"
done
