#!/usr/bin/env bash
# Runs the program on a golden case (tests/data/<case>/input) and diffs every
# text output against tests/data/<case>/expected after masking time stamps and
# time-stamped folder names. A development aid; the ctest suites hold the
# portable checks. Usage: scripts/compare-golden.sh standard|edge [binary]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case_name="${1:?case name}"
binary="${2:-$root/build/mst_analysis}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cp -r "$root/tests/data/$case_name/input" "$work/run"
chmod -R u+w "$work/run"
(cd "$work/run" && "$binary" > "$work/console.txt" 2> "$work/stderr.txt") || echo "exit status $?"

mask() {
  sed -E -e 's/^\[[0-9]{2}:[0-9]{2}:[0-9]{2}\]/[HH:MM:SS]/' \
         -e 's/(MST_MultiGroup_Analysis_v8_|MST_Analysis_Veltra_v8_)[0-9]{8}_[0-9]{6}/\1STAMP/g' \
         -e "s|$work/run|{working folder}|g" \
         -e 's/^((\[HH:MM:SS\] )?(Failed [^:]*|Global Fitting Failed): ).*/\1<message>/' -e '/^- Analysis was performed using /d' \
         -e '/^- Software versions should be documented in /d' "$1"
}

status=0
expected_root="$root/tests/data/$case_name/expected"
out_dir="$(ls -d "$work"/run/MST_MultiGroup_Analysis_v8_* | head -1)"
exp_dir="$(ls -d "$expected_root"/MST_MultiGroup_Analysis_v8_* | head -1)"
if ! diff <(mask "$expected_root/console.txt") <(mask "$work/console.txt") > "$work/d"; then
  echo "== console.txt differs"; cat "$work/d"; status=1
fi
while IFS= read -r -d '' f; do
  rel="${f#"$exp_dir"/}"
  if [ ! -f "$out_dir/$rel" ]; then echo "== missing: $rel"; status=1; continue; fi
  if ! diff <(mask "$f") <(mask "$out_dir/$rel") > "$work/d"; then
    echo "== differs: $rel"; head -20 "$work/d"; status=1
  fi
done < <(find "$exp_dir" -type f -print0)
[ -s "$work/stderr.txt" ] && { echo "== stderr (first lines):"; head -5 "$work/stderr.txt"; }
[ "$status" -eq 0 ] && echo "golden $case_name: all text outputs match"
exit "$status"
