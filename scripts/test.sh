#!/usr/bin/env bash
# Every test: unit, screen and end-to-end, in every build CI holds the code
# to: the normal one (RelWithDebInfo), the sanitizers (address, undefined),
# Release (-O3), Debug and clang; warnings are errors in all of them. The
# normal build also builds the Debian package and tests it, and a configure
# without the test libraries.
# Each build's switches are set here, whatever an earlier configure left in
# the cache (scripts/try.sh builds without tests), and a build that holds no
# test fails rather than passing with nothing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
common=(-DKIZ_TESTS=ON -DKIZ_WERROR=ON -DKIZ_FUZZ=OFF)
bash scripts/build.sh build "${common[@]}" -DKIZ_SANITIZE=OFF -DKIZ_PACKAGE_TESTS=ON
bash scripts/build.sh build-asan "${common[@]}" -DKIZ_SANITIZE=ON -DKIZ_PACKAGE_TESTS=OFF
bash scripts/build.sh build-release "${common[@]}" -DKIZ_SANITIZE=OFF -DKIZ_PACKAGE_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release
bash scripts/build.sh build-debug "${common[@]}" -DKIZ_SANITIZE=OFF -DKIZ_PACKAGE_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Debug
bash scripts/build.sh build-clang "${common[@]}" -DKIZ_SANITIZE=OFF -DKIZ_PACKAGE_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
status=0
for build in \
  "build: normal build (GCC, RelWithDebInfo), the package, a configure without the test libraries" \
  "build-asan: sanitizer build (address, undefined)" \
  "build-release: Release build (GCC, -O3)" \
  "build-debug: Debug build (GCC)" \
  "build-clang: clang build (RelWithDebInfo)"; do
  echo "== $build"
  (cd "${build%%:*}" && ctest --no-tests=error --output-on-failure -j "$(nproc)" </dev/null) || status=1
done
# The file servers schools have, in a virtual machine (tests/network/vm.sh):
# one round of 32 candidates on the guest's local disk, and /V refused on
# NFS nolock, SMB nobrl and SMB 1; the storms on NFS 4.2 and SMB 3.1.1 are
# run and printed as measures. Skipped, with the reason, where QEMU cannot
# run (not root, not x86-64, the packages out of reach) or the machine does
# not come to its end (its console's last lines are printed).
echo "== network: NFS and SMB in a virtual machine"
vm=0
bash tests/network/vm.sh --rounds 1 --candidates 32 --no-probe \
  --mounts "local nfs3-nolock smb3-nobrl smb1" --measure "nfs4.2 smb3" || vm=$?
case $vm in
  0) ;;
  2 | 77) echo "network: skipped (the reason above)" ;;
  *) status=1 ;;
esac
exit $status
