#!/usr/bin/env bash
# Installs what building and testing kiz needs, when it is missing (Debian).
set -euo pipefail
# clang for the second compiler's build, locales for the tests' own Latin-1 locale,
# dpkg-dev and lintian for the package.
packages=(g++ clang cmake make pkg-config libgtest-dev libgmock-dev libvterm-dev tmux faketime
  locales dpkg-dev lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
fi
