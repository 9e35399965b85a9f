#!/usr/bin/env bash
# Every test: unit, screen and end-to-end, in the normal and the sanitizer build.
# Each build's switches are set here, whatever an earlier configure left in
# the cache (scripts/try.sh builds without tests), and a build that holds no
# test fails rather than passing with nothing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DKIZ_TESTS=ON -DKIZ_SANITIZE=OFF -DKIZ_FUZZ=OFF
bash scripts/build.sh build-asan -DKIZ_TESTS=ON -DKIZ_SANITIZE=ON -DKIZ_FUZZ=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
status=0
echo "== normal build"
(cd build && ctest --no-tests=error --output-on-failure -j "$(nproc)" </dev/null) || status=1
echo "== sanitizer build (address, undefined)"
(cd build-asan && ctest --no-tests=error --output-on-failure -j "$(nproc)" </dev/null) || status=1
exit $status
