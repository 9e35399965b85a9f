#!/usr/bin/env bash
# The school's file servers, the whole table: the storm of
# tests/network/vm.sh on the guest's local disk, NFS 4.2, NFS 3 with lockd
# and SMB 3.1.1 nolease (two client machines each), 32, 128 and 256
# candidates finishing at once, 3 rounds each, and /V on the mounts kiz
# refuses (NFS nolock, SMB 3.1.1 with its leases, SMB nobrl, SMB 1). Prints one line a storm (the columns of
# tests/network/README.md) and the refusals; the figures of this machine
# are in bench/README.md. An hour or more under QEMU's own emulation.
#
#   sudo bash bench/network.sh [--rounds N] [--candidates "32 128 256"]
#        [--mounts "local nfs4.2 nfs3 smb3-nolease"]
#
# KIZ=path/to/kiz measures another build (build/kiz otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=3
candidates="32 128 256"
mounts="local nfs4.2 nfs3 smb3-nolease"
while (($#)); do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --candidates) candidates=$2; shift 2 ;;
    --mounts) mounts=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--candidates \"32 128 256\"] [--mounts \"...\"]" >&2; exit 2 ;;
  esac
done
# Figures to read, not a test: every storm is measured, the refusals hold.
exec bash tests/network/vm.sh --rounds "$rounds" --candidates "$candidates" \
  --mounts "nfs3-nolock smb3 smb3-nobrl smb1" --measure "$mounts"
