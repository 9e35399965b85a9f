#!/usr/bin/env bash
# Installs kiz for a protected classroom: sudo bash scripts/install.sh [PREFIX]
#
# PREFIX/bin/kiz (default /usr/local) owned by root, group kiz, mode 2755,
# and the manual page PREFIX/share/man/man1/kiz.1. The group kiz is made
# when missing, as a system group that no account joins: only the program
# holds it, and a test directory that the teacher prepares with `kiz NOM /V`
# is then out of every student's reach but through kiz. Running it again
# changes nothing. On a network drive shared by several machines, group kiz
# must have the same number on every one of them (groupadd --gid).
#
# The program is built here (build-install/, without the tests) unless
# KIZ_BINARY names one already built.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}
if [ "$(id -u)" -ne 0 ]; then
  echo "install.sh: à lancer en root : sudo bash scripts/install.sh [PREFIX]" >&2
  exit 1
fi
binary=${KIZ_BINARY:-}
if [ -z "$binary" ]; then
  bash scripts/setup.sh program
  bash scripts/build.sh build-install -DKIZ_TESTS=OFF -DKIZ_SANITIZE=OFF -DKIZ_FUZZ=OFF
  binary=build-install/kiz
fi

getent group kiz >/dev/null || groupadd --system kiz

# Each file is put in place only when it differs, under a new name renamed
# over the old one, so that a run of kiz at that moment never meets half a
# binary; the owner and mode go on before the rename.
place() {
  local source=$1 target=$2 owner=$3 mode=$4
  if [ -f "$target" ] && cmp -s "$source" "$target" &&
    [ "$(stat -c '%U:%G %a' "$target")" = "${owner} ${mode}" ]; then
    return
  fi
  local temp
  temp=$(mktemp "$target.XXXXXX")
  cat "$source" >"$temp"
  chown "$owner" "$temp"
  chmod "$mode" "$temp"
  mv -f "$temp" "$target"
}

install -d -m 0755 "$prefix/bin" "$prefix/share/man/man1"
place "$binary" "$prefix/bin/kiz" root:kiz 2755
place doc/kiz.1 "$prefix/share/man/man1/kiz.1" root:root 644
