#!/usr/bin/env bash
# The scores table and the journal on the file servers schools have: NFS
# and Samba, in a virtual machine of its own (this machine's kernel may
# have neither client). Debian's kernel package is unpacked (not
# installed), the host's root is shared read-only through 9p under a tmpfs
# overlay, so that the machine runs this machine's programs and writes
# nothing back; it has one ext4 disk and no network card. Inside, the
# kernel NFS server and Samba serve the disk to two client network
# namespaces (tests/network/vm-guest.sh), and the storm and the probe run on
# each pair of mounts. Prints the storms' lines; exit status 1 when a storm
# lost, damaged, refused or hung anything, or tore a journal line, 2 when
# the machine could not be run, 77 when it cannot run here (the reason on
# standard error).
#
#   bash tests/network/vm.sh [--rounds N] [--candidates "32 128 256"]
#        [--mounts "local nfs4.2 smb3-nolease"] (also nfs3, and nfs3-nolock,
#        smb3 (its defaults: leases), smb3-nobrl, smb1, where /V must refuse)
#        [--measure "nfs4.2"] [--scenarios "verified"]
#        [--no-probe] [--memory MiB] [--cpus N]
#
# --measure names mounts whose storms run and are printed like the others'
# but leave the exit status alone: figures to read, not a test that holds.
#
# Needs root (apt-get, the mounts inside); KIZ=path/to/kiz runs another
# build, otherwise build/kiz is built when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD

rounds=1
candidates=32
mounts="local nfs4.2 smb3-nolease"
measure=""
scenarios=verified
probe=1
memory=3072
cpus=4
while (($#)); do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --candidates) candidates=$2; shift 2 ;;
    --mounts) mounts=$2; shift 2 ;;
    --measure) measure=$2; shift 2 ;;
    --scenarios) scenarios=$2; shift 2 ;;
    --no-probe) probe=0; shift ;;
    --memory) memory=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--candidates \"32\"] [--mounts \"local nfs4.2 smb3-nolease\"] [--scenarios \"verified\"] [--no-probe]" >&2; exit 2 ;;
  esac
done

skip() { echo "vm.sh: skipped: $*" >&2; exit 77; }
[[ $(id -u) == 0 ]] || skip "needs root (apt-get, mounts inside the machine)"
[[ $(uname -m) == x86_64 ]] || skip "the machine is an x86-64 one, this is $(uname -m)"

packages=(qemu-system-x86 nfs-kernel-server samba cifs-utils busybox-static kmod cpio iproute2
  util-linux python3 gcc g++)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "vm.sh: installing ${missing[*]}" >&2
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends "${missing[@]}"; } >/dev/null 2>&1 ||
    skip "could not install ${missing[*]}"
fi

kiz=${KIZ:-$repo/build/kiz}
if [[ ! -x $kiz ]]; then
  bash scripts/build.sh build >/dev/null
  kiz=$repo/build/kiz
fi
kiz=$(realpath "$kiz")

scratch=$(mktemp -d /var/tmp/kiz-vm.XXXXXX)
# KIZ_VM_KEEP=1 keeps the scratch folder (the console, the kernel, the disk).
[[ -n ${KIZ_VM_KEEP:-} ]] || trap 'rm -rf "$scratch"' EXIT

# Debian's kernel, unpacked: the package the metapackage names.
image=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[[ -n $image ]] || skip "apt knows no linux-image-amd64"
(cd "$scratch" && apt-get download "$image" >/dev/null 2>&1) || skip "could not download $image"
dpkg-deb -x "$scratch"/"$image"_*.deb "$scratch/kernel"
version=${image#linux-image-}
depmod -b "$scratch/kernel" "$version"
vmlinuz=$scratch/kernel/boot/vmlinuz-$version

# The initramfs: busybox and the modules the root needs, in the order
# modprobe would load them.
ramfs=$scratch/ramfs
mkdir -p "$ramfs/bin" "$ramfs/modules" "$ramfs/proc" "$ramfs/sys" "$ramfs/dev"
cp /bin/busybox "$ramfs/bin/busybox"
for tool in sh mount insmod mkdir sed cat poweroff switch_root echo; do
  ln -s busybox "$ramfs/bin/$tool"
done
: >"$ramfs/modules.order"
for m in virtio_pci 9pnet_virtio 9p overlay; do
  modprobe -d "$scratch/kernel" -S "$version" --show-depends "$m" | awk '$1 == "insmod" { print $2 }'
done | awk '!seen[$0]++' | while read -r ko; do
  cp "$ko" "$ramfs/modules/"
  basename "$ko" >>"$ramfs/modules.order"
done
cp tests/network/vm-init.sh "$ramfs/init"
chmod 755 "$ramfs/init"
(cd "$ramfs" && find . | cpio -o -H newc --quiet | gzip -1) >"$scratch/initrd.img"

truncate -s 2G "$scratch/disk.img"
mkfs.ext4 -q -F "$scratch/disk.img"

g++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$scratch/probe" tests/network/probe.cc
gcc -O2 -Wall -Wextra -Werror -shared -fPIC -o "$scratch/hold.so" tests/network/hold.c -ldl
cat >"$scratch/args.sh" <<ARGS
repo=$(printf %q "$repo")
kiz=$(printf %q "$kiz")
rounds=$rounds
candidates="$candidates"
mounts="$mounts $measure"
scenarios="$scenarios"
probe=$probe
ARGS

started=$(date +%s)
# KVM where this machine lends it and it boots (nested in another virtual
# machine it may hang before the kernel's first line), QEMU's own
# emulation otherwise (slower).
boot() {
  qemu-system-x86_64 -accel "$1" -cpu max -m "$memory" -smp "$cpus" \
    -nographic -no-reboot -nic none -kernel "$vmlinuz" -initrd "$scratch/initrd.img" \
    -append "console=ttyS0 panic=-1 ${KIZ_VM_KERNEL_ARGS:-quiet} kiz.scratch=$scratch kiz.guest=${KIZ_VM_GUEST:-$repo/tests/network/vm-guest.sh}" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -drive "file=$scratch/disk.img,if=virtio,format=raw" </dev/null >"$scratch/console" 2>&1 &
  qemu=$!
}
# KIZ_VM_ACCEL=tcg goes straight to the emulation.
accel=
if [[ ${KIZ_VM_ACCEL:-} != tcg && -r /dev/kvm && -w /dev/kvm ]]; then
  boot kvm
  for _ in $(seq 300); do
    grep -q "kizvm: up" "$scratch/console" 2>/dev/null && { accel=kvm; break; }
    kill -0 "$qemu" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $accel ]]; then
    kill "$qemu" 2>/dev/null || true
    wait "$qemu" 2>/dev/null || true
  fi
fi
[[ -n $accel ]] || { accel=tcg; boot tcg; }
echo "vm.sh: Debian kernel $version, $accel, $cpus CPUs, $memory MiB; mounts: $mounts${measure:+; measured only: $measure}" >&2

# Seconds the machine may take: its start, and each storm's rounds (a round
# of 256 takes about two minutes under emulation); the refusals take a few.
storms=0
for kind in $mounts $measure; do
  case $kind in nfs3-nolock | smb3 | smb3-nobrl | smb1) ;; *) storms=$((storms + 1)) ;; esac
done
limit=$((240 + 150 * rounds * $(wc -w <<<"$candidates") * storms))
[[ $accel == kvm ]] || limit=$((limit * 2))
status=0
waited=0
while kill -0 "$qemu" 2>/dev/null && ((waited < ${KIZ_VM_LIMIT:-$limit})); do
  sleep 1
  waited=$((waited + 1))
done
if kill -0 "$qemu" 2>/dev/null; then
  kill "$qemu" 2>/dev/null || true
  status=124
fi
wait "$qemu" 2>/dev/null || status=$?
tr -d '\r' <"$scratch/console" | sed -n 's/^kizvm: //p' >"$scratch/out"
if ! grep -qx end "$scratch/out"; then
  echo "vm.sh: the machine did not finish (status $status); its console's end:" >&2
  tail -30 "$scratch/console" >&2
  exit 2
fi
grep -v '^detail ' "$scratch/out" | grep -vx end
grep '^detail ' "$scratch/out" | head -20 >&2 || true
echo "took $(($(date +%s) - started)) s" >&2

# A storm's line: fs scen. cand. rounds lost damaged stray hung refused
# slowest s journal killed/kept writes.
bad=$(awk -v measured=" $measure " '$1 == "storm" && index(measured, " " $2 " ") == 0 &&
           ($6 + $7 + $8 + $9 + $10 > 0 || ($13 != "-" && $13 != "0/0")) { n++ }
           END { print n + 0 }' "$scratch/out")
missing_lines=0
for kind in $mounts; do
  case $kind in
    nfs3-nolock | smb3 | smb3-nobrl | smb1)
      grep -q "^refusal $kind: status 1, index none" "$scratch/out" || { echo "vm.sh: /V did not refuse $kind" >&2; missing_lines=1; } ;;
    *) grep -q "^storm $kind " "$scratch/out" || { echo "vm.sh: no storm ran on $kind" >&2; missing_lines=1; } ;;
  esac
done
((bad == 0 && missing_lines == 0)) || exit 1
