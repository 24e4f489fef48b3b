#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: packages already present are left alone; apt is only asked
# when something is missing. Runs as root, or through sudo; a user with
# neither is told in one line what to do.
# Usage: scripts/install-deps.sh [--with-browser] [--with-fuzz]
#   --with-browser  also install Debian's chromium (used by the page test only)
#   --with-fuzz     also install clang and its libFuzzer runtime (scripts/fuzz.sh)
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libfmt-dev libeigen3-dev libboost-math-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev libisal-dev
  libcli11-dev libtomlplusplus-dev nlohmann-json3-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 fonts-nanum fontconfig
  # packaging (scripts/check-deb.sh): cpack's dependency scan, lintian, a fresh root to install into
  file dpkg-dev lintian debootstrap
)
for option in "$@"; do
  case "$option" in
    --with-browser) PACKAGES+=(chromium) ;;
    --with-fuzz) PACKAGES+=(clang libclang-rt-14-dev) ;;
    *) echo "install-deps: unknown option $option (use --with-browser, --with-fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

run_apt=()
if [ "$(id -u)" -eq 0 ]; then
  run_apt=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo > /dev/null 2>&1 && sudo -n true 2> /dev/null || { command -v sudo > /dev/null 2>&1 && [ -t 0 ]; }; then
  # sudo drops most of the environment: pass the non-interactive front end explicitly.
  run_apt=(sudo env DEBIAN_FRONTEND=noninteractive)
else
  echo "install-deps: missing packages and no root: run this script as root, or install: ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
"${run_apt[@]}" apt-get update -qq
"${run_apt[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
