#!/bin/bash
# Inside the test machine of tests/network/vm.sh, as its first process on
# the overlay of the host's root: brings up the kernel NFS server and Samba
# on one ext4 disk (the virtual machine's only disk), two client network
# namespaces joined to it by veth pairs (the machine has no network card),
# mounts the share from each namespace (each its own NFS client or SMB
# session, as two classroom computers), runs the storm and the probe on
# each pair of mounts, prints their lines with a "kizvm:" mark for the host
# and powers the machine off.
set -uo pipefail
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
scratch=$(sed -n 's/.*kiz\.scratch=\([^ ]*\).*/\1/p' /proc/cmdline)
# shellcheck source=/dev/null
source "$scratch/args.sh"  # repo, kiz, rounds, candidates, mounts, scenarios, probe

say() { echo "kizvm: $*"; }
finish() {
  say "end"
  sync
  echo o >/proc/sysrq-trigger 2>/dev/null
  busybox poweroff -f
}
trap finish EXIT

mount -t tmpfs tmpfs /run
mkdir -p /dev/pts /dev/shm
mount -t devpts -o ptmxmode=0666 devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mkdir -p /lib/modules
mount --bind "$scratch/kernel/lib/modules" /lib/modules
# A server that has just started refuses new locks for a grace period
# (90 s), kept for clients that held some before it stopped; this one had
# none, and the storms start within a minute.
modprobe lockd nlm_grace_period=10 || say "modprobe lockd failed"
for m in ext4 virtio_blk veth nfsd nfs nfsv3 nfsv4 cifs; do
  modprobe "$m" || say "modprobe $m failed"
done
ip link set lo up
hostname kizvm

mkdir -p /srv/classes
for _ in $(seq 50); do [[ -b /dev/vda ]] && break; sleep 0.1; done
mount /dev/vda /srv/classes || { say "no disk"; exit 1; }
chmod 0777 /srv/classes

# Two client machines: a network namespace each, joined to this one.
for n in 1 2; do
  ip netns add "c$n"
  ip link add "v$n" type veth peer name "v${n}c"
  ip link set "v${n}c" netns "c$n"
  ip addr add "10.0.$n.1/24" dev "v$n"
  ip link set "v$n" up
  ip netns exec "c$n" ip addr add "10.0.$n.2/24" dev "v${n}c"
  ip netns exec "c$n" ip link set "v${n}c" up
  ip netns exec "c$n" ip link set lo up
done

# The NFS server of the kernel, versions 3 (with lockd and statd) and 4.
mkdir -p /run/rpcbind /var/lib/nfs/rpc_pipefs /var/lib/nfs/v4recovery
mount -t nfsd nfsd /proc/fs/nfsd
mount -t rpc_pipefs rpc_pipefs /var/lib/nfs/rpc_pipefs 2>/dev/null
rpcbind -w
: >/etc/exports
# fsid=0: the folder is also NFS 4's root, mounted as SERVER:/.
exportfs -o rw,sync,no_subtree_check,no_root_squash,insecure,fsid=0 '*:/srv/classes'
rpc.statd --no-notify
rpc.mountd
echo 10 >/proc/fs/nfsd/nfsv4gracetime || say "no grace time of NFS 4"
rpc.nfsd 16
# Samba 4, one share of the same folder, a user of its own.
mkdir -p /run/samba /var/lib/samba/private /var/cache/samba /var/log/samba
cat >/tmp/smb.conf <<'CONF'
[global]
  server role = standalone server
  server min protocol = NT1
  unix extensions = yes
  map to guest = never
  disable netbios = yes
  smb ports = 445
  log file = /var/log/samba/%m.log
  passdb backend = tdbsam
[classes]
  path = /srv/classes
  read only = no
  force user = root
  create mask = 0777
  directory mask = 0777
CONF
smbd -s /tmp/smb.conf -D
printf 'kiz\nkiz\n' | smbpasswd -c /tmp/smb.conf -s -a root >/dev/null
for _ in $(seq 100); do ss -ltn 2>/dev/null | grep -q ':445 ' && break; sleep 0.1; done

# A command on client machine n: its network namespace, and a host name of
# its own. Two NFS 4 clients that give the server the same name are one
# client to it: each one's new session ends the other's, with its opens and
# locks (measured: writes failing with EIO, locks held twice, lines lost).
# nsenter keeps this mount namespace, so that the storm sees both mounts.
on_client() {
  local n=$1
  shift
  nsenter --net=/run/netns/c$n unshare --uts /bin/sh -c 'hostname "$0" && exec "$@"' "kizvm-c$n" "$@"
}

# A pair of mounts, one from each client machine.
mount_pair() {
  local kind=$1 n dir
  for n in 1 2; do
    dir=/mnt/$kind-$n
    mkdir -p "$dir"
    case $kind in
      nfs4.2) on_client $n mount -t nfs -o vers=4.2 "10.0.$n.1:/" "$dir" ;;
      nfs3) on_client $n mount -t nfs -o vers=3 "10.0.$n.1:/srv/classes" "$dir" ;;
      nfs3-nolock) on_client $n mount -t nfs -o vers=3,nolock "10.0.$n.1:/srv/classes" "$dir" ;;
      smb3) on_client $n mount -t cifs -o vers=3.1.1,username=root,password=kiz "//10.0.$n.1/classes" "$dir" ;;
      smb3-nolease) on_client $n mount -t cifs -o vers=3.1.1,nolease,username=root,password=kiz "//10.0.$n.1/classes" "$dir" ;;
      smb3-nobrl) on_client $n mount -t cifs -o vers=3.1.1,nobrl,username=root,password=kiz "//10.0.$n.1/classes" "$dir" ;;
      smb1) on_client $n mount -t cifs -o vers=1.0,username=root,password=kiz "//10.0.$n.1/classes" "$dir" ;;
      local) mkdir -p /srv/classes/local && mount --bind /srv/classes/local "$dir" ;;
    esac || return 1
  done
}

unmount_pair() {
  local kind=$1 n
  for n in 1 2; do umount "/mnt/$kind-$n" 2>/dev/null || umount -l "/mnt/$kind-$n" 2>/dev/null; done
}

# What kiz says at /V on a mount it must refuse.
refusal() {
  local dir=$1/refus
  mkdir -p "$dir"
  printf '~10\r\n\r\n;;Deux et deux ?\r\n#4\r\n#5\r\n' >"$dir/Q.QST"
  local out status=0
  out=$(cd "$dir" && "$kiz" Q /V </dev/null 2>&1) || status=$?
  say "refusal $kind: status $status, index $([[ -e $dir/Q.INX ]] && echo made || echo none): $(echo "$out" | tr -d '\r' | grep -v '^$' | tr '\n' '|')"
  rm -rf "$dir"
}

for kind in $mounts; do
  if ! mount_pair "$kind"; then
    say "$kind: mount failed; exports: $(exportfs -v 2>&1 | tr '\n' ' '); $(pgrep -l 'rpc|smbd|nfsd' | tr '\n' ' ')"
    unmount_pair "$kind"
    continue
  fi
  say "mounted $kind: $(awk -v d=/mnt/$kind-1 '$5 == d { for (i = 7; $i != "-"; i++); print $(i + 1), $(i + 3) }' /proc/self/mountinfo)"
  case $kind in
    nfs3-nolock | smb3 | smb3-nobrl | smb1) refusal "/mnt/$kind-1" ;;
    *)
      mkdir -p "/mnt/$kind-1/storm"
      for n in $candidates; do
        python3 "$repo/tests/network/storm.py" --kiz "$kiz" --dirs "/mnt/$kind-1/storm" \
          "/mnt/$kind-2/storm" --label "$kind" --rounds "$rounds" --candidates "$n" \
          --scenarios $scenarios --hold "$scratch/hold.so" --verbose 2>"$scratch/storm-$kind.err" |
          sed 's/^/kizvm: storm /'
        sed 's/^/kizvm: detail /' "$scratch/storm-$kind.err" | head -40
      done
      # The last round's journal, on the console alone (KIZ_VM_KEEP keeps it).
      cat "/mnt/$kind-1/storm"/*/QUIZ-resultats.csv 2>/dev/null | tr -d '\r' | sed "s/^/kizvm-journal $kind: /"
      rm -rf "/mnt/$kind-1/storm"
      if ((probe)); then
        # Plain appends, then kiz's own way of adding a line (probe.cc).
        for way in append land; do
          timeout 120 "$scratch/probe" "$way" "/mnt/$kind-1/counter" "/mnt/$kind-2/counter" 200 4 \
            2>&1 | sed 's/^/kizvm: probe /'
          rm -f "/mnt/$kind-1"/counter*
        done
      fi
      ;;
  esac
  unmount_pair "$kind"
done
