#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz/ and
# runs each for the given number of seconds (default 20) on its seed inputs.
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DMST_BUILD_FUZZ=ON -DMST_BUILD_TESTS=OFF -DMST_BUILD_BENCH=OFF > /dev/null
cmake --build "$root/build-fuzz" -j"$(nproc)" --target fuzz_replicate_reader fuzz_command_line fuzz_config_file
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$corpus/reader" "$corpus/cli" "$corpus/config"
find "$root/tests/data" -name '*.csv' -size -64k -exec cp {} "$corpus/reader/" \; 2>/dev/null || true
printf -- '--target-conc\0005nM\000--max-outliers\0001' > "$corpus/cli/a"
printf -- '--single-group\000--files\000a.csv\000b.csv' > "$corpus/cli/b"
printf 'target_conc = "5nM"\nthemes = ["Red", "Blue"]\nno_figures = true\nseed = 3\n' > "$corpus/config/a"
for t in reader:fuzz_replicate_reader cli:fuzz_command_line config:fuzz_config_file; do
  dir="${t%%:*}"; target="${t##*:}"
  echo "fuzz: $target for ${seconds}s"
  "$root/build-fuzz/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus/$dir" 2>&1 | tail -2
done
