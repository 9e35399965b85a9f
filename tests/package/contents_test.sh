#!/usr/bin/env bash
# The package that scripts/package.sh left in DIR, as dpkg and lintian see
# it: its name, its files and their modes, its fields, its maintainer
# scripts, and a binary that runs.
#   contents_test.sh DIR VERSION
set -euo pipefail
dir=$1 version=$2
arch=$(dpkg --print-architecture)
deb=$dir/kiz_${version}_${arch}.deb
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
[ -f "$deb" ] || {
  echo "FAIL: no $deb"
  exit 1
}

# Owned by root, nothing setuid or setgid in the archive: the mode of the
# binary is given at install time by dpkg-statoverride.
listing=$(dpkg-deb -c "$deb")
for want in \
  "-rwxr-xr-x root/root ./usr/bin/kiz" \
  "-rw-r--r-- root/root ./usr/share/man/man1/kiz.1.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/kiz/copyright" \
  "-rw-r--r-- root/root ./usr/share/doc/kiz/changelog.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/kiz/examples/ASTRO.QST"; do
  awk '{print $1, $2, $6}' <<<"$listing" | grep -qxF -- "$want" || fail "not in the package: $want"
done
awk '$2 != "root/root" || $1 ~ /[sS]/' <<<"$listing" | grep . && fail "the files above are not root's, or setuid or setgid"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kiz ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
# The C library from dpkg-shlibdeps, and adduser for the group postinst makes.
grep -qE '(^|, )libc6 \(>= [0-9.]+\)(,|$)' <<<"$(field Depends)" || fail "Depends: $(field Depends)"
grep -qE '(^|, )adduser(,|$)' <<<"$(field Depends)" || fail "Depends: $(field Depends)"

info=$(dpkg-deb -I "$deb")
for script in postinst postrm; do
  grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script +#!/bin/sh$" <<<"$info" ||
    fail "no executable $script in the control archive"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -e "$deb" "$tmp/DEBIAN"
dpkg-deb -x "$deb" "$tmp/root"
for script in postinst postrm; do sh -n "$tmp/DEBIAN/$script" || fail "$script does not parse"; done
grep -qF 'dpkg-statoverride --update --add root kiz 2755 /usr/bin/kiz' "$tmp/DEBIAN/postinst" ||
  fail "postinst does not make /usr/bin/kiz setgid kiz"
grep -qF 'addgroup --system --quiet kiz' "$tmp/DEBIAN/postinst" || fail "postinst makes no group kiz"
grep -qF 'dpkg-statoverride --remove /usr/bin/kiz' "$tmp/DEBIAN/postrm" ||
  fail "postrm does not take the override back"
grep -qF 'groupdel kiz' "$tmp/DEBIAN/postrm" || fail "postrm does not take the group back"

[ "$("$tmp/root/usr/bin/kiz" --version)" = "kiz $version" ] || fail "the packaged kiz --version"
# Read whole before the search: grep -q leaving a long page early would end
# zcat by SIGPIPE, which pipefail counts as a failure.
zcat "$tmp/root/usr/share/man/man1/kiz.1.gz" >"$tmp/kiz.1"
grep -q '^\.TH KIZ 1 ' "$tmp/kiz.1" || fail "no manual page kiz(1)"
cmp -s "$tmp/root/usr/share/doc/kiz/examples/ASTRO.QST" "$(dirname "$0")/../../examples/ASTRO.QST" ||
  fail "the example is not examples/ASTRO.QST"

# Errors fail the test; whatever else lintian says is shown.
lint=$(lintian --fail-on error --info "$deb" 2>&1) || fail "lintian finds errors"
grep -v 'running with root privileges' <<<"$lint" || true

[ "$status" -eq 0 ] && echo "kiz_${version}_${arch}.deb: contents, fields, scripts and lintian as expected"
exit "$status"
