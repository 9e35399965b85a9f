#!/bin/sh
# The first process of the test machine (tests/network/vm.sh), from its
# initramfs, with busybox: loads the modules the root needs, mounts the
# host's root read-only through 9p under a tmpfs overlay, so that the
# machine runs the host's own programs and nothing it writes reaches the
# host, and hands over to tests/network/vm-guest.sh there.
PATH=/bin
echo "kizvm: up"
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for m in $(cat /modules.order); do insmod "/modules/$m" || echo "vm-init: insmod $m failed"; done
mkdir -p /lower /upper /newroot
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000 hostroot /lower || {
  echo "vm-init: no host root"; poweroff -f; }
mount -t tmpfs -o size=75% tmpfs /upper
mkdir -p /upper/data /upper/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/upper/data,workdir=/upper/work /newroot || {
  echo "vm-init: no overlay"; poweroff -f; }
guest=$(sed -n 's/.*kiz\.guest=\([^ ]*\).*/\1/p' /proc/cmdline)
for d in proc sys dev; do mount --move "/$d" "/newroot/$d"; done
exec switch_root /newroot /bin/bash "$guest"
