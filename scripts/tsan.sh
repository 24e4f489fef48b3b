#!/usr/bin/env bash
# Builds the test suite with ThreadSanitizer (GCC, -O1 -g) in build-tsan/ and
# runs it; any data race or lock-order report in our code fails the run (the
# text and drawing libraries' own are suppressed: tests/sanitizer/tsan.supp).
# Slow (about half an hour on two cores), so not part of CI.
# Usage: scripts/tsan.sh [extra ctest arguments, e.g. -L run]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-tsan"
jobs="${JOBS:-2}"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizer/tsan.supp"
# GLib's slice allocator hands memory between threads through its own locks.
export G_SLICE=always-malloc

cmake -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DMST_SANITIZE=thread -DMST_BUILD_TESTS=ON -DMST_BUILD_BENCH=OFF
cmake --build "$build" -j"$jobs"
cd "$build"
ctest --output-on-failure -j"$jobs" "$@"
