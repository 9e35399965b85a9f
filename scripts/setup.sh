#!/usr/bin/env bash
# Installs what building and testing kiz needs, when it is missing (Debian).
set -euo pipefail
# clang for the second compiler's build and the fuzzers, clang-format and shellcheck
# for the checks before pushing, locales for the tests' own Latin-1 locale,
# dpkg-dev and lintian for the package; chromium to render the report's HTML
# page and poppler-utils to read the printed PDF back, unzip and LibreOffice's
# Calc to convert its CSV files (Calc without its recommended packages: about
# 200 MB and a quarter of a minute).
packages=(g++ clang cmake make pkg-config libgtest-dev libgmock-dev libvterm-dev tmux faketime
  locales dpkg-dev lintian chromium poppler-utils unzip clang-format shellcheck)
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
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  if ((${#missing[@]})); then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
  fi
  if ((${#missing_bare[@]})); then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing_bare[@]}" >/dev/null
  fi
fi
