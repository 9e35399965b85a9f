#!/usr/bin/env bash
# Builds the Debian package kiz_VERSION_ARCH.deb: the program with Debian's
# flags (Release, hardened), its manual page, the example and the
# maintainer scripts of packaging/deb, which make the binary setgid kiz.
#   bash scripts/package.sh            # in build-package/
#   KIZ_PACKAGE_DIR=DIR bash scripts/package.sh
# The last line printed is the path of the package.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
for tool in dpkg-buildflags dpkg-shlibdeps dpkg-deb; do
  command -v "$tool" >/dev/null || {
    echo "scripts/package.sh needs $tool: apt-get install dpkg-dev (scripts/setup.sh does)" >&2
    exit 1
  }
done
out=${KIZ_PACKAGE_DIR:-$src/build-package}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(sed -n 's/^project(kiz VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
maintainer="${DEBFULLNAME:-kiz maintainers} <${DEBEMAIL:-maintainers@users.noreply.c-seed-6de70d62.example}>"
# The changelog and the files in the package are dated by the last commit,
# not by the time of the build.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}

# Debian's flags come after the build type's, so that -O3 stays and the
# hardening (fortify, stack protector, relro, bind now) is added.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DKIZ_TESTS=OFF -DKIZ_SANITIZE=OFF \
  -DKIZ_FUZZ=OFF -DKIZ_WERROR=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$out/build" -j "$(nproc)" --target kiz

# dpkg-shlibdeps wants a source package around the tree it reads.
work=$out/work
rm -rf "$work"
root=$work/debian/kiz
mkdir -p "$work/debian" "$root/DEBIAN"
: >"$work/debian/control"
umask 022
DESTDIR=$root cmake --install "$out/build" >/dev/null
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$root/usr/bin/kiz"
gzip -9n "$root/usr/share/man/man1/kiz.1"

doc=$root/usr/share/doc/kiz
install -d "$doc/examples"
install -m 644 packaging/deb/copyright "$doc/copyright"
install -m 644 examples/ASTRO.QST examples/README.md "$doc/examples/"
date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
printf 'kiz (%s) unstable; urgency=medium\n\n  * kiz %s.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$date" | gzip -9n >"$doc/changelog.gz"

depends=$(cd "$work" && dpkg-shlibdeps -O debian/kiz/usr/bin/kiz 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
installed_size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<EOF
Package: kiz
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends, adduser
Section: education
Priority: optional
Description: timed multiple-choice tests on the text console, in French
 kiz gives a test written as a plain text question file on an 80x25
 terminal: the answers of each question come in a random order, a
 countdown shows the time left, a doubtful question can be marked and
 reviewed, and the verdict is given against a pass mark. The candidates
 who take a test from one directory share its table of the ten best
 scores, and every run adds a line to a journal that "kiz --rapport"
 sums up for the teacher. Every screen is in French.
 .
 The program is installed setgid to the system group kiz, made for it,
 which owns nothing until an administrator gives it a test directory.
EOF
install -m 755 packaging/deb/postinst packaging/deb/postrm "$root/DEBIAN/"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) \
  >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

find "$root" -newermt "@$SOURCE_DATE_EPOCH" -print0 |
  xargs -0r touch --no-dereference --date="@$SOURCE_DATE_EPOCH"

deb=$out/kiz_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
