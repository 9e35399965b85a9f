#!/usr/bin/env bash
# Installs the package that scripts/package.sh left in DIR, runs kiz from the
# PATH of a root shell, and purges it: the group kiz and the setgid mode go
# with the package when it made them, and a group kiz that was there before
# (scripts/install.sh makes one too) stays. Needs root and dpkg, and runs
# only inside a throwaway copy of the system (CTest starts it through
# kiz_in_sandbox), so that the machine's packages and groups never change;
# the whole install and purge holds the lock that every test touching the
# group kiz or the system's packages takes.
#   kiz_in_sandbox bash install_test.sh DIR VERSION
set -euo pipefail
dir=$(cd "$1" && pwd) version=$2
skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
mounted() { findmnt --mountpoint "$1" >/dev/null 2>&1; }
if [ "${KIZ_SYSTEM_SANDBOX:-}" != 1 ] || ! mounted /etc || ! mounted /var/lib/dpkg || ! mounted /usr; then
  skip "not inside a throwaway copy of the system: run it through kiz_in_sandbox"
fi
if ! command -v apt-get >/dev/null || ! command -v dpkg-statoverride >/dev/null; then
  skip "installing a package needs dpkg and apt-get"
fi
deb=$dir/kiz_${version}_$(dpkg --print-architecture).deb

exec 9>/tmp/kiz-system-tests.lock
flock 9
dpkg -s kiz >/dev/null 2>&1 && skip "a package kiz is already known to dpkg here; it is left alone"
dpkg-statoverride --list /usr/bin/kiz >/dev/null && skip "/usr/bin/kiz has a dpkg-statoverride already"

status=0
fail() {
  echo "FAIL ($round): $*"
  status=1
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@" >"$log" 2>&1 || {
    cat "$log"
    return 1
  }
}
root_shell() { env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

# One install and purge; the group kiz is as the caller left it.
install_and_purge() {
  local group_before
  group_before=$(getent group kiz || true)
  apt install "$deb" || {
    fail "apt-get install $deb"
    return
  }
  [ "$(stat -c '%U:%G %a' /usr/bin/kiz)" = "root:kiz 2755" ] ||
    fail "/usr/bin/kiz is $(stat -c '%U:%G %a' /usr/bin/kiz), not root:kiz 2755"
  [ "$(root_shell sh -c 'command -v kiz')" = /usr/bin/kiz ] || fail "kiz is not /usr/bin/kiz on root's PATH"
  [ "$(root_shell kiz --version)" = "kiz $version" ] || fail "kiz --version"
  local help
  help=$(root_shell kiz /A) || fail "kiz /A ends with status $?"
  grep -q "Syntaxe :" <<<"$help" || fail "kiz /A shows no option help"
  [ -f /usr/share/man/man1/kiz.1.gz ] || fail "no manual page"
  [ -f /usr/share/doc/kiz/examples/ASTRO.QST ] || fail "no example"

  apt purge kiz || fail "apt-get purge kiz"
  [ ! -e /usr/bin/kiz ] || fail "/usr/bin/kiz is still there"
  ! dpkg-statoverride --list /usr/bin/kiz >/dev/null || fail "the dpkg-statoverride is still there"
  # dpkg refuses every package while an override names a group that is gone.
  dpkg-statoverride --list >/dev/null 2>&1 || fail "dpkg's overrides no longer read"
  [ "$(getent group kiz || true)" = "$group_before" ] ||
    fail "group kiz was '$group_before', is '$(getent group kiz || true)'"
  [ ! -e /var/lib/kiz ] || fail "/var/lib/kiz is still there"
}

round="no group kiz before"
if getent group kiz >/dev/null; then
  echo "Not run: $round (a group kiz is already here)"
else
  install_and_purge
fi

round="a group kiz before"
made_group=""
if ! getent group kiz >/dev/null; then
  groupadd --system kiz
  made_group=yes
fi
install_and_purge
[ -z "$made_group" ] || groupdel kiz

[ "$status" -eq 0 ] && echo "installed, ran and purged $(basename "$deb")"
exit "$status"
