#!/usr/bin/env bash
# Installs what kiz needs, when it is missing (Debian), and says what and how
# big before apt downloads it, with apt's own progress.
#
#   bash scripts/setup.sh program   # building and running: a compiler, CMake, make
#   bash scripts/setup.sh           # that, and everything the tests use
set -euo pipefail
program_packages=(g++ cmake make)
# clang for the second compiler's build and the fuzzers, clang-format and shellcheck
# for the checks before pushing, locales for the tests' own Latin-1 locale,
# dpkg-dev and lintian for the package; chromium to render the report's HTML
# page and poppler-utils to read the printed PDF back, unzip and LibreOffice's
# Calc to convert its CSV files (Calc without its recommended packages: about
# 200 MB and a quarter of a minute).
test_packages=(clang pkg-config libgtest-dev libgmock-dev libvterm-dev tmux faketime
  locales dpkg-dev lintian chromium poppler-utils unzip clang-format shellcheck)
bare_packages=(libreoffice-calc-nogui)
packages=("${program_packages[@]}")
if [ "${1:-tests}" != program ]; then
  packages+=("${test_packages[@]}")
else
  bare_packages=()
fi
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
  echo "setup.sh : installe ${missing[*]} ${missing_bare[*]}"
  echo "setup.sh : apt dit ci-dessous la taille à télécharger avant de le faire."
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  if ((${#missing[@]})); then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y "${missing[@]}"
  fi
  if ((${#missing_bare[@]})); then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing_bare[@]}"
  fi
fi
