#!/usr/bin/env bash
# A configure on a machine without GoogleTest and libvterm, which only the
# tests need: by default it goes on without the tests and says so in one
# line; asked for the tests, it stops and names what to install.
#   configure_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# What find_package and pkg-config would say on such a machine.
without=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON)
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

out=$(cmake -S "$src" -B "$tmp/plain" "${without[@]}" 2>&1) || fail "a plain configure fails: $out"
said=$(grep -i 'test' <<<"$out" || true)
[ "$said" = "-- Tests off: GoogleTest (libgtest-dev libgmock-dev) and libvterm (pkg-config libvterm-dev) not found (the program builds without them)" ] ||
  fail "a plain configure says: $said"
targets=$(cmake --build "$tmp/plain" --target help 2>&1 || true)
grep -qx '\.\.\. kiz' <<<"$targets" || fail "no target kiz"
! grep -q 'kiz_tests' <<<"$targets" || fail "a target kiz_tests"

if out=$(cmake -S "$src" -B "$tmp/on" -DKIZ_TESTS=ON "${without[@]}" 2>&1); then
  fail "-DKIZ_TESTS=ON configures without the test libraries"
fi
grep -q 'KIZ_TESTS=ON needs GoogleTest (libgtest-dev libgmock-dev) and libvterm' <<<"$out" ||
  fail "-DKIZ_TESTS=ON without the test libraries says: $out"

[ "$status" -eq 0 ] && echo "without the test libraries: tests off in one line, or a clear stop when asked for"
exit "$status"
