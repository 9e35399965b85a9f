#!/usr/bin/env bash
# Every test: unit, screen and end-to-end, in the normal and the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
bash scripts/build.sh build-asan -DKIZ_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
status=0
echo "== normal build"
(cd build && ctest --output-on-failure -j "$(nproc)" </dev/null) || status=1
echo "== sanitizer build (address, undefined)"
(cd build-asan && ctest --output-on-failure -j "$(nproc)" </dev/null) || status=1
exit $status
