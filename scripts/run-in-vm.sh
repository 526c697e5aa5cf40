#!/usr/bin/env bash
# Runs a command inside a small emulated x86-64 machine that executes 32-bit
# x86 programs, for kernels that refuse them (the 32-bit Wine needs them).
#
#   scripts/run-in-vm.sh DIR COMMAND...
#
# The guest boots Debian's own amd64 kernel (unpacked under build/vm, never
# installed) from a busybox initramfs, sees this machine's root filesystem
# read-only over 9p with a tmpfs overlay on top, so every path (build trees,
# Wine, test hosts) is the same as here and nothing it writes reaches the host,
# and runs COMMAND in DIR in a chroot of that overlay. Its output is printed
# here; its exit status becomes this script's. A missing status, or a kernel
# fault in the guest's console, fails the run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -ge 2 ] || { echo "usage: $0 DIR COMMAND..." >&2; exit 2; }
workdir=$(cd "$1" && pwd)
shift

ensure_packages qemu-system-x86 busybox-static cpio kmod

vm="$root/build/vm"
mkdir -p "$vm"

# The kernel: the version that Debian's linux-image-amd64 currently names.
kernel_package=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)
if [ -z "$kernel_package" ]; then
    apt-get update -qq
    kernel_package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)
fi
kernel_version=${kernel_package#linux-image-}
kernel_root="$vm/kernel-$kernel_version"
if [ ! -f "$kernel_root/boot/vmlinuz-$kernel_version" ]; then
    echo "Unpacking the guest kernel $kernel_package under build/vm"
    rm -rf "$vm"/kernel-* "$vm"/*.deb
    (cd "$vm" && apt-get download -o APT::Sandbox::User=root "$kernel_package" > /dev/null)
    dpkg-deb -x "$vm"/"$kernel_package"_*.deb "$kernel_root"
    rm -f "$vm"/"$kernel_package"_*.deb
fi

# The initramfs: busybox, the modules for virtio, 9p and overlayfs (loaded in
# this order: each needs the ones before it), and the init script below.
modules="virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci 9pnet 9pnet_virtio netfs fscache 9p overlay"
initramfs="$vm/initramfs-$kernel_version.cpio.gz"
if [ ! -f "$initramfs" ] || [ "$initramfs" -ot "${BASH_SOURCE[0]}" ]; then
    staging=$(mktemp -d)
    mkdir -p "$staging"/{bin,dev,proc,sys,modules,mnt/host,mnt/scratch,mnt/root,mnt/job}
    cp /bin/busybox "$staging/bin/busybox"
    for module in $modules; do
        path=$(find "$kernel_root/lib/modules/$kernel_version" -name "$module.ko" | head -n 1)
        [ -n "$path" ] || { echo "run-in-vm: module $module not found in $kernel_package" >&2; exit 1; }
        cp "$path" "$staging/modules/"
    done
    cat > "$staging/init" <<'INIT'
#!/bin/busybox sh
# Guest init: mount the host's root read-only under a tmpfs overlay, mount the
# job's share over its own path, run the job in a chroot, power off. /tmp
# and /run stay those of the overlay (writable, in the guest's memory): a
# fresh tmpfs there would hide a build tree below /tmp.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in MODULES; do insmod /modules/$module.ko || echo "init: insmod $module failed"; done
job=$(sed -n 's/.*trendsplit.job=\([^ ]*\).*/\1/p' /proc/cmdline)
options=trans=virtio,version=9p2000.L,msize=1048576
mount -t 9p -o $options,cache=loose,ro host /mnt/host &&
mount -t tmpfs -o size=75% scratch /mnt/scratch &&
mkdir -p /mnt/scratch/upper /mnt/scratch/work &&
mount -t overlay -o lowerdir=/mnt/host,upperdir=/mnt/scratch/upper,workdir=/mnt/scratch/work overlay /mnt/root &&
mount -t 9p -o $options job "/mnt/root$job" &&
mount -t proc proc /mnt/root/proc &&
mount -t sysfs sysfs /mnt/root/sys &&
mount -t devtmpfs devtmpfs /mnt/root/dev &&
mkdir -p /mnt/root/dev/pts /mnt/root/dev/shm &&
mount -t devpts devpts /mnt/root/dev/pts &&
mount -t tmpfs tmpfs /mnt/root/dev/shm &&
chroot /mnt/root /bin/sh -c "HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin /bin/bash $job/job.sh > $job/output 2>&1; echo \$? > $job/status"
sync
poweroff -f
INIT
    sed -i "s/MODULES/$modules/" "$staging/init"
    chmod +x "$staging/init"
    (cd "$staging" && find . | cpio -o -H newc --quiet | gzip -1) > "$initramfs"
    rm -rf "$staging"
fi

# The job: COMMAND in DIR, with the environment a test needs and no more.
job=$(mktemp -d "$vm/job.XXXXXX")
trap 'rm -rf "$job"' EXIT
{
    echo "cd $(printf '%q' "$workdir") || exit 1"
    printf '%q ' "$@"
    echo
} > "$job/job.sh"

cpus=$(( jobs < 4 ? jobs : 4 ))
console="$job/console.log"
status=0
timeout 1500 qemu-system-x86_64 -machine q35 -accel tcg,thread=multi -cpu qemu64 -smp "$cpus" -m 4096 \
    -display none -monitor none -serial "file:$console" -nic none -no-reboot \
    -kernel "$kernel_root/boot/vmlinuz-$kernel_version" -initrd "$initramfs" \
    -append "console=ttyS0 panic=-1 quiet trendsplit.job=$job" \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    -virtfs local,path="$job",mount_tag=job,security_model=none,multidevs=remap || status=$?

[ -f "$job/output" ] && cat "$job/output"
# -cpu qemu64 matters: with -cpu max the guest kernel faults on 32-bit Wine's
# return from interrupts (SMAP) and kills every Wine process.
if grep -E -q 'BUG:|Oops:|Kernel panic|general protection' "$console"; then
    echo "run-in-vm: the guest kernel reported a fault:" >&2
    grep -E -A 5 'BUG:|Oops:|Kernel panic|general protection' "$console" | head -n 30 >&2
    exit 1
fi
if [ ! -s "$job/status" ]; then
    echo "run-in-vm: the guest wrote no exit status (qemu exited with $status); its console:" >&2
    tail -n 30 "$console" >&2
    exit 1
fi
exit "$(cat "$job/status")"
