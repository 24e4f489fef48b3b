#!/usr/bin/env bash
# Compares two builds of the program on whole runs, in turn (A, B, A, B, ...),
# on the standard example (figures and overview page, as a user runs it) and
# on the large case (scripts/make-large-case.sh), and first checks that both
# write the same files: every PNG and SVG byte for byte, with a fixed --seed.
# Prints for each case the median wall time and processor time (user +
# system) of each build, their spread (min-max), the median of the paired
# ratios B/A, and the median peak memory (from /usr/bin/time).
# Usage: scripts/time-ab.sh BINARY_A BINARY_B [pairs, default 9] [--jobs N]
# Example: scripts/time-ab.sh build-base/mst_analysis build/mst_analysis 15
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
a="$(realpath "${1:?usage: time-ab.sh BINARY_A BINARY_B [pairs] [--jobs N]}")"
b="$(realpath "${2:?usage: time-ab.sh BINARY_A BINARY_B [pairs] [--jobs N]}")"
pairs="${3:-9}"
shift $(($# < 3 ? $# : 3))
jobs=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$root/tests/data/standard/input" "$work/standard"
chmod -R u+w "$work/standard"
bash "$root/scripts/make-large-case.sh" "$work/large" > /dev/null

# Same figures: every PNG and SVG of both builds' runs of the standard example.
for v in a b; do
  bin=$a; [[ $v == b ]] && bin=$b
  mkdir "$work/same_$v"
  "$bin" --seed 42 "${jobs[@]}" -C "$work/standard" -o "$work/same_$v" > /dev/null 2>&1
done
ra="$(ls -d "$work"/same_a/*/)"; rb="$(ls -d "$work"/same_b/*/)"
images=$(cd "$ra" && find . -name '*.png' -o -name '*.svg' | sort)
[[ "$images" == "$(cd "$rb" && find . -name '*.png' -o -name '*.svg' | sort)" ]] || { echo "the builds write different figure files" >&2; exit 1; }
differing=0
while IFS= read -r f; do cmp -s "$ra/$f" "$rb/$f" || { echo "differs: $f" >&2; differing=$((differing + 1)); }; done <<< "$images"
echo "figures compared: $(wc -l <<< "$images") PNG and SVG files, $differing differing"

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
spread() { sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%.2f-%.2f", lo, hi}'; }

# One run: appends "wall cpu peak_kib" to the file $2.
one_run() {
  rm -rf "$work/out" && mkdir "$work/out"
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$1" "${jobs[@]}" -C "$work/$case_name" -o "$work/out" > /dev/null 2>&1
  end=$(date +%s.%N)
  read -r user sys peak < "$work/time"
  awk -v s="$start" -v e="$end" -v u="$user" -v y="$sys" -v p="$peak" 'BEGIN { print e - s, u + y, p }' >> "$2"
}

for case_name in standard large; do
  : > "$work/a" && : > "$work/b"
  one_run "$a" /dev/null && one_run "$b" /dev/null  # warm-up
  for ((i = 0; i < pairs; i++)); do
    one_run "$a" "$work/a"
    one_run "$b" "$work/b"
  done
  paste "$work/a" "$work/b" | awk '{ print $4 / $1, $5 / $2 }' > "$work/ratio"
  for v in a b; do
    printf '%-8s %s: wall %.2f s (%s)  cpu %.2f s (%s)  peak %.0f MiB\n' "$case_name" "$v" \
      "$(cut -d' ' -f1 "$work/$v" | median)" "$(cut -d' ' -f1 "$work/$v" | spread)" \
      "$(cut -d' ' -f2 "$work/$v" | median)" "$(cut -d' ' -f2 "$work/$v" | spread)" \
      "$(awk '{print $3 / 1024}' "$work/$v" | median)"
  done
  printf '%-8s B/A over %d pairs: wall %.3f (%s)  cpu %.3f (%s)\n' "$case_name" "$pairs" \
    "$(cut -d' ' -f1 "$work/ratio" | median)" "$(cut -d' ' -f1 "$work/ratio" | spread)" \
    "$(cut -d' ' -f2 "$work/ratio" | median)" "$(cut -d' ' -f2 "$work/ratio" | spread)"
done
