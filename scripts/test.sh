#!/usr/bin/env bash
# Installs what is missing (Chromium too, for the overview page's browser
# test), builds, runs every test, then builds the Debian package, lints it,
# installs it into a fresh minimal Debian root and runs the installed program
# there (scripts/check-deb.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh" --with-browser
bash "$root/scripts/build.sh"
(cd "$root/build" && ctest --output-on-failure --no-tests=error -j"$(nproc)")
bash "$root/scripts/check-deb.sh"
