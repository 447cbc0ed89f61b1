#!/usr/bin/env bash
# Installs the Debian packages a build and its tests need when they are
# missing (groff-base and bsdextrautils render and check the man page).
# usage: scripts/deps.sh [extra-package ...]
set -euo pipefail

packages=(cmake g++ make libpng-dev zlib1g-dev libgtest-dev pkg-config groff-base bsdextrautils "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
