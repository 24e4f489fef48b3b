#!/usr/bin/env bash
# Builds the Debian package from build/, checks that its Depends name the
# runtime libraries and fonts, installs it with apt and runs the installed
# program. Installing needs root (or sudo); without either, the package is
# built and inspected only.
# Usage: scripts/check-deb.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
[ -x "$build/mst_analysis" ] || bash "$root/scripts/build.sh" mst_analysis
(cd "$build" && rm -f mst-analysis_*.deb && cpack -G DEB > cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
deb="$(ls "$build"/mst-analysis_*.deb | head -1)"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "check-deb: $(basename "$deb"): Depends: $depends"
for needed in libcairo2 libpango-1.0-0 fonts-liberation2 fonts-nanum; do
  case "$depends" in
    *"$needed"*) ;;
    *) echo "check-deb: Depends lacks $needed" >&2; exit 1 ;;
  esac
done
run=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo > /dev/null 2>&1 && sudo -n true 2> /dev/null; then run=(sudo env DEBIAN_FRONTEND=noninteractive); else
    echo "check-deb: not root and no sudo: package built and inspected, not installed"; exit 0
  fi
else
  run=(env DEBIAN_FRONTEND=noninteractive)
fi
"${run[@]}" apt-get install -y -qq --no-install-recommends "$deb" > "$build/apt-deb.log" 2>&1 || { cat "$build/apt-deb.log"; exit 1; }
installed="$(dpkg -L mst-analysis | grep '/bin/mst_analysis$')"
"$installed" --version | head -1
echo "check-deb: installed and ran $installed"
