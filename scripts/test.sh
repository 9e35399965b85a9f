#!/usr/bin/env bash
# Every test: unit, screen and end-to-end, in every build CI holds the code
# to: the normal one (RelWithDebInfo), the sanitizers (address, undefined),
# Release (-O3), Debug and clang, which also builds the fuzzers and replays
# them; warnings are errors in all of them. The normal build also builds the
# Debian package and tests it, and a configure without the test libraries.
# One build after the other, each tested as soon as it is built, the normal
# one first: a broken change is told after one build, not five. Each part
# prints its seconds.
# Each build's switches are set here, whatever an earlier configure left in
# the cache (scripts/try.sh builds without tests), and a build that holds no
# test fails rather than passing with nothing run.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
part=$SECONDS
seconds() { echo "-- $1: $((SECONDS - part)) s"; part=$SECONDS; }
bash scripts/setup.sh
seconds "setup"
common=(-DKIZ_TESTS=ON -DKIZ_WERROR=ON)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
status=0
tree() {  # DIR DESCRIPTION [cmake options...]
  local dir=$1 what=$2
  shift 2
  echo "== $dir: $what"
  if ! bash scripts/build.sh "$dir" "${common[@]}" "$@"; then
    seconds "$dir built (failed)"
    status=1
    return
  fi
  seconds "$dir built"
  (cd "$dir" && ctest --no-tests=error --output-on-failure -j "$(nproc)" </dev/null) || status=1
  seconds "$dir tested"
}
tree build "normal build (GCC, RelWithDebInfo), the package, a configure without the test libraries" \
  -DKIZ_SANITIZE=OFF -DKIZ_FUZZ=OFF -DKIZ_PACKAGE_TESTS=ON
tree build-asan "sanitizer build (address, undefined)" \
  -DKIZ_SANITIZE=ON -DKIZ_FUZZ=OFF -DKIZ_PACKAGE_TESTS=OFF
tree build-release "Release build (GCC, -O3)" \
  -DKIZ_SANITIZE=OFF -DKIZ_FUZZ=OFF -DKIZ_PACKAGE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
tree build-debug "Debug build (GCC)" \
  -DKIZ_SANITIZE=OFF -DKIZ_FUZZ=OFF -DKIZ_PACKAGE_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug
tree build-clang "clang build (RelWithDebInfo) with the fuzzers" \
  -DKIZ_SANITIZE=OFF -DKIZ_FUZZ=ON -DKIZ_PACKAGE_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++
# The file servers schools have, in a virtual machine (tests/network/vm.sh):
# one round of 32 candidates on the guest's local disk, on NFS 4.2 and on
# SMB 3.1.1 nolease, and /V refused on NFS nolock, SMB 3.1.1 with its
# leases, SMB nobrl and SMB 1. Skipped,
# with the reason, where QEMU cannot run (not root, not x86-64, the packages
# out of reach) or the machine does not come to its end (its console's last
# lines are printed).
echo "== network: NFS and SMB in a virtual machine"
vm=0
bash tests/network/vm.sh --rounds 1 --candidates 32 --no-probe \
  --mounts "local nfs4.2 smb3-nolease nfs3-nolock smb3 smb3-nobrl smb1" || vm=$?
case $vm in
  0) ;;
  2 | 77) echo "network: skipped (the reason above)" ;;
  *) status=1 ;;
esac
seconds "network"
echo "-- all: $((SECONDS - started)) s"
exit $status
