#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: packages already present are left alone; apt is only asked
# when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libfmt-dev libeigen3-dev libboost-math-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev libisal-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 fonts-nanum fontconfig
)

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

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
