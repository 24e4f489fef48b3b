#!/usr/bin/env bash
# Builds the Debian package from build/, checks that its Depends name the
# runtime libraries and fonts and that lintian finds no error in it, then
# installs it with apt into a fresh minimal Debian 12 root and runs the
# installed program there: --version and the bundled example.
#
# The minimal root is made once with debootstrap (from the Debian mirror the
# machine's apt sources name) and kept in build/deb-root; the package and
# everything it pulled in are removed from it again after the check, so it
# stays minimal for the next one. Making it takes a few minutes the first
# time; later checks take about a minute. Needs root (debootstrap, chroot);
# without root the package is built and inspected only.
# Usage: scripts/check-deb.sh
#   MST_SKIP_DEB_ROOT=1  build and inspect the package, install it nowhere
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MST_BUILD_DIR:-$root/build}"  # another build folder: MST_BUILD_DIR=/path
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
listing="$(dpkg-deb -c "$deb")"
for file in ./usr/bin/mst_analysis ./usr/share/man/man1/mst_analysis.1.gz ./usr/share/doc/mst-analysis/README.md \
            ./usr/share/doc/mst-analysis/changelog.gz ./usr/share/doc/mst-analysis/copyright; do
  grep -q " $file\$" <<< "$listing" || { echo "check-deb: the package lacks $file" >&2; exit 1; }
done

# lintian: no error may remain.
if command -v lintian > /dev/null 2>&1; then
  lintian --tag-display-limit 0 "$deb" > "$build/lintian.log" 2>&1 || true
  if grep -q '^E:' "$build/lintian.log"; then
    cat "$build/lintian.log"
    echo "check-deb: lintian reports errors (above)" >&2
    exit 1
  fi
  echo "check-deb: lintian: no error ($(grep -c '^W:' "$build/lintian.log" || true) warnings, in build/lintian.log)"
else
  echo "check-deb: lintian is not installed (scripts/install-deps.sh installs it): package not linted"
fi

if [ "${MST_SKIP_DEB_ROOT:-0}" = 1 ]; then
  echo "check-deb: MST_SKIP_DEB_ROOT=1: package built and inspected, not installed"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "check-deb: not root: package built and inspected, not installed (installing it into a fresh Debian root needs root)"
  exit 0
fi

# The Debian mirror of the machine's apt sources (deb822 or one-line form).
mirror="$(sed -n 's/^URIs: *\(http[^ ]*debian\)\/* *$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -1 || true)"
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror="$(awk '$1 == "deb" && $2 ~ /^http/ && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list)"
fi
mirror="${mirror:-http://deb.debian.org/debian}"

fresh="$root/build/deb-root"
if [ ! -x "$fresh/usr/bin/apt-get" ]; then
  echo "check-deb: making a minimal Debian 12 root in $fresh (debootstrap, from $mirror; once)"
  command -v debootstrap > /dev/null 2>&1 || { echo "check-deb: debootstrap is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
  rm -rf "$fresh.partial"
  started=$SECONDS
  debootstrap --variant=minbase bookworm "$fresh.partial" "$mirror" > "$build/debootstrap.log" 2>&1 ||
    { tail -20 "$build/debootstrap.log"; echo "check-deb: debootstrap failed (log: build/debootstrap.log)" >&2; exit 1; }
  mv "$fresh.partial" "$fresh"
  echo "check-deb: minimal root made in $((SECONDS - started)) s"
fi

# Name resolution for apt inside the root; /proc for the maintainer scripts.
cp -L /etc/resolv.conf "$fresh/etc/resolv.conf"
mount -t proc proc "$fresh/proc"
cleanup() {
  chroot "$fresh" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq --autoremove mst-analysis > /dev/null 2>&1 || true
  rm -rf "$fresh/tmp/check-deb"
  umount "$fresh/proc" || true
}
trap cleanup EXIT
mkdir -p "$fresh/tmp/check-deb"
cp "$deb" "$fresh/tmp/check-deb/"
cp -r "$root/examples" "$fresh/tmp/check-deb/examples"
in_root() { chroot "$fresh" env DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }
in_root apt-get update -qq > "$build/apt-deb.log" 2>&1 || { cat "$build/apt-deb.log"; exit 1; }
in_root apt-get install -y -qq --no-install-recommends "/tmp/check-deb/$(basename "$deb")" >> "$build/apt-deb.log" 2>&1 ||
  { cat "$build/apt-deb.log"; echo "check-deb: apt could not install the package in a fresh root" >&2; exit 1; }
in_root mst_analysis --version | head -1
in_root sh -c 'cd /tmp/check-deb/examples && mst_analysis --quiet' ||
  { echo "check-deb: the installed program failed on the bundled example (exit $?)" >&2; exit 1; }
ls -d "$fresh"/tmp/check-deb/examples/MST_MultiGroup_Analysis_v8_*/Run_Manifest.json > /dev/null ||
  { echo "check-deb: the example run in the fresh root left no manifest" >&2; exit 1; }
echo "check-deb: installed into a fresh Debian 12 root with apt and analysed the bundled example there"
