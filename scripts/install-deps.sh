#!/usr/bin/env bash
# Installs the Debian packages the project needs: by default those to build,
# test, run and package it; with --program-only those to build and run the
# program alone. Idempotent: packages already present are left alone; apt is
# only asked when something is missing. Runs as root, or through sudo; a user
# with neither is given the one apt-get command an administrator can paste,
# naming only the packages that are missing.
# Usage: scripts/install-deps.sh [--program-only] [--with-browser] [--with-fuzz]
#   --program-only  only what building and running mst_analysis needs
#                   (scripts/run-example.sh): no test, benchmark or packaging tools
#   --with-browser  also install Debian's chromium (used by the page test only)
#   --with-fuzz     also install clang and its libFuzzer runtime (scripts/fuzz.sh)
set -euo pipefail

# Building and running the program.
PROGRAM_PACKAGES=(
  build-essential cmake pkg-config
  libfmt-dev libeigen3-dev libboost-math-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev libisal-dev
  libcli11-dev libtomlplusplus-dev nlohmann-json3-dev libssl-dev
  fonts-liberation2 fonts-nanum fontconfig
)
# The tests and benchmarks; packaging (scripts/check-deb.sh): cpack's
# dependency scan, lintian, a fresh root to install into.
DEVELOPMENT_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  file dpkg-dev lintian debootstrap
)
program_only=0
extra=()
for option in "$@"; do
  case "$option" in
    --program-only) program_only=1 ;;
    --with-browser) extra+=(chromium) ;;
    --with-fuzz) extra+=(clang libclang-rt-14-dev) ;;
    *) echo "install-deps: unknown option $option (use --program-only, --with-browser, --with-fuzz)" >&2; exit 2 ;;
  esac
done
PACKAGES=("${PROGRAM_PACKAGES[@]}")
[ "$program_only" = 1 ] || PACKAGES+=("${DEVELOPMENT_PACKAGES[@]}")
PACKAGES+=(${extra[@]+"${extra[@]}"})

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
  echo "install-deps: ${#missing[@]} Debian packages are missing, and this user can install none (not root, no sudo)." >&2
  echo "install-deps: run this script as root, or ask an administrator to run:" >&2
  echo "apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
"${run_apt[@]}" apt-get update -qq
"${run_apt[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
