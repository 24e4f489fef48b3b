#!/usr/bin/env bash
# Times whole runs of screens of many conditions (scripts/make-screen-case.sh,
# 5 replicates a condition): for each N it makes the case once, runs the
# program with --jobs 2 and the options given after "--", and prints the wall
# time, the peak resident memory (from /usr/bin/time) and the size of the
# overview page and of Run_Pairwise.csv. The processor time (user + system)
# is given too: on a shared machine it varies less than the wall time.
# Usage: scripts/time-screen.sh [N ...] [-- options]   (default N: 10 50 200 400)
# Example: scripts/time-screen.sh 200 400 -- --no-figures
# The binary is build/mst_analysis unless MST_ANALYSIS names another.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="${MST_ANALYSIS:-$root/build/mst_analysis}"
sizes=()
while (($#)); do
  if [[ "$1" == "--" ]]; then shift; break; fi
  sizes+=("$1"); shift
done
((${#sizes[@]})) || sizes=(10 50 200 400)
options=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

size_of() { if [[ -f "$1" ]]; then stat -c %s "$1"; else echo 0; fi; }

printf '%-10s %9s %9s %9s %10s %14s   options: %s\n' conditions "wall (s)" "cpu (s)" "peak MiB" "page (MB)" \
  "pairwise (MB)" "${options[*]:-(none)}"
for n in "${sizes[@]}"; do
  bash "$root/scripts/make-screen-case.sh" "$work/case$n" "$n"
  mkdir "$work/out$n"
  (cd "$work/case$n" && /usr/bin/time -f '%e %U %S %M' -o "$work/time$n" \
    "$binary" --jobs 2 -o "$work/out$n" "${options[@]}" > /dev/null 2> "$work/err$n") ||
    { echo "N=$n: the run failed (exit status $?); its last lines:" >&2; tail -5 "$work/err$n" >&2; }
  read -r wall user sys peak < <(tail -1 "$work/time$n")
  run_dir="$(find "$work/out$n" -mindepth 1 -maxdepth 1 -type d | head -1)"
  page=$(size_of "$run_dir/Run_Overview.html")
  pairs=$(size_of "$run_dir/Run_Pairwise.csv")
  awk -v n="$n" -v w="$wall" -v c="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" -v m="$peak" \
    -v p="$page" -v q="$pairs" 'BEGIN {
    printf "%-10s %9.2f %9.2f %9.0f %10.2f %14.2f\n", n, w, c, m / 1024, p / 1e6, q / 1e6 }'
  rm -rf "$work/case$n" "$work/out$n"
done
