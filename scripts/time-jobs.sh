#!/usr/bin/env bash
# Times whole runs with --jobs 2 against --jobs 1 of the same build, in turn
# (1, 2, 1, 2, ...), on the standard example and on the large case
# (scripts/make-large-case.sh), and prints for each the median wall time, the
# median of the paired ratios and the median peak memory (from /usr/bin/time).
# Usage: scripts/time-jobs.sh [runs per setting, default 7] [binary]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-7}"
binary="${2:-$root/build/mst_analysis}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$root/tests/data/standard/input" "$work/standard"
chmod -R u+w "$work/standard"
bash "$root/scripts/make-large-case.sh" "$work/large"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# One run: prints "wall_seconds peak_kib".
one_run() {
  local case_dir="$1" jobs="$2"
  rm -rf "$work/out" && mkdir "$work/out"
  /usr/bin/time -f '%e %M' -o "$work/time" "$binary" --jobs "$jobs" -C "$case_dir" -o "$work/out" > /dev/null 2>&1
  cat "$work/time"
}

for case_name in standard large; do
  : > "$work/j1" && : > "$work/j2" && : > "$work/ratio"
  for ((i = 0; i < runs; i++)); do
    read -r w1 m1 < <(one_run "$work/$case_name" 1)
    read -r w2 m2 < <(one_run "$work/$case_name" 2)
    echo "$w1 $m1" >> "$work/j1"
    echo "$w2 $m2" >> "$work/j2"
    awk -v a="$w1" -v b="$w2" 'BEGIN { print a / b }' >> "$work/ratio"
  done
  w1=$(cut -d' ' -f1 "$work/j1" | median); m1=$(cut -d' ' -f2 "$work/j1" | median)
  w2=$(cut -d' ' -f1 "$work/j2" | median); m2=$(cut -d' ' -f2 "$work/j2" | median)
  r=$(median < "$work/ratio")
  awk -v c="$case_name" -v w1="$w1" -v w2="$w2" -v r="$r" -v m1="$m1" -v m2="$m2" -v n="$runs" 'BEGIN {
    printf "%-8s --jobs 1 %.2f s %.0f MiB | --jobs 2 %.2f s %.0f MiB | speed-up %.2fx (median of %d pairs) | memory %.2fx\n",
      c, w1, m1 / 1024, w2, m2 / 1024, r, n, m2 / m1 }'
done
