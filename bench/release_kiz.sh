# shellcheck shell=bash
# Sourced by the bench scripts (". bench/release_kiz.sh" with $root set):
# builds the program alone as Release in build-release and sets $kiz to it.
# shellcheck disable=SC2034 # kiz is the sourcing script's
build="${root:?}/build-release"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKIZ_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target kiz >/dev/null
kiz="$build/kiz"
