#!/usr/bin/env bash
# Installs what is missing, builds, and analyses the bundled example folder.
# Results appear in examples/MST_MultiGroup_Analysis_v8_<timestamp>/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh" --program-only
bash "$root/scripts/build.sh" mst_analysis
cd "$root/examples"
"$root/build/mst_analysis"
