#!/usr/bin/env bash
# Installs what building and testing kiz needs, when it is missing (Debian).
set -euo pipefail
# The report's tests render its HTML page in chromium and read the PDF back
# with poppler-utils, and convert its CSV files with LibreOffice's Calc
# (without its recommended packages: about 200 MB and a quarter of a minute).
packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libvterm-dev tmux faketime
  chromium poppler-utils unzip)
bare_packages=(libreoffice-calc-nogui)
missing=()
missing_bare=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
for p in "${bare_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing_bare+=("$p")
done
if ((${#missing[@]} + ${#missing_bare[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  apt=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  "${apt[@]}" update -qq
  if ((${#missing[@]})); then "${apt[@]}" install -y -qq "${missing[@]}" >/dev/null; fi
  if ((${#missing_bare[@]})); then
    "${apt[@]}" install -y -qq --no-install-recommends "${missing_bare[@]}" >/dev/null
  fi
fi
