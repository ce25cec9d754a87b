#!/usr/bin/env bash
# Builds what the guests boot, once, under $KT_CACHE (out/kernel-test/):
#   kroot/              Debian's linux-image-amd64 package unpacked (not installed)
#   vmlinux, vmlinuz    the kernel: uncompressed for QEMU's PVH entry, and the bzImage
#   initrd.gz           busybox, the modules of every drive kind, /init
#   mods/KIND.list      the modules a drive kind needs, dependencies first
#   data1.iso, data2.iso  two different data discs (322 and 1640 blocks)
# Everything is remade only when missing or older than its sources here.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
KT_CACHE=${KT_CACHE:-$HERE/../../out/kernel-test}
mkdir -p "$KT_CACHE"
cd "$KT_CACHE"

# 1. The kernel package: downloaded and unpacked, so nothing goes to /boot.
if [ ! -d kroot/boot ]; then
  kernel_package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/{print $2; exit}'; }
  kpkg=$(kernel_package)
  [ -n "$kpkg" ] || { apt-get update -qq >/dev/null && kpkg=$(kernel_package); }
  [ -n "$kpkg" ] || { echo "kernel-test: no linux-image-amd64 in the package lists" >&2; exit 1; }
  rm -rf debs kroot.tmp && mkdir -p debs
  (cd debs && apt-get -q -o APT::Sandbox::User=root download "$kpkg" >/dev/null)
  dpkg-deb -x debs/"$kpkg"_*.deb kroot.tmp
  mv kroot.tmp kroot
fi
KVER=$(ls kroot/lib/modules | head -1)
MODDIR=kroot/lib/modules/$KVER
[ -f "$MODDIR"/modules.dep ] || depmod -b "$PWD"/kroot "$KVER"
cp -p kroot/boot/vmlinuz-"$KVER" vmlinuz

# The ELF kernel inside the bzImage, for QEMU's PVH entry point: it spares the
# bzImage's own decompression, about 8 s under TCG. Without a PVH note the
# guests boot the bzImage.
extract_vmlinux() {  # BZIMAGE OUT
  local off
  for off in $(LC_ALL=C grep -aboP '\xfd7zXZ\x00' "$1" | cut -d: -f1); do
    tail -c +$((off + 1)) "$1" | xz -dc 2>/dev/null > "$2".tmp || true
    if [ "$(head -c 4 "$2".tmp | od -An -tx1 | tr -d ' ')" = 7f454c46 ] &&
       readelf -n "$2".tmp 2>/dev/null | grep -q '(0x00000012)'; then
      mv "$2".tmp "$2"; return 0
    fi
  done
  rm -f "$2".tmp; return 1
}
if [ ! -s vmlinux ] || [ vmlinuz -nt vmlinux ]; then
  extract_vmlinux vmlinuz vmlinux || rm -f vmlinux
fi

# 2. The modules of each drive kind, in load order (modules.dep lists a
#    module's dependencies nearest first: load the far end first).
declare -A kind_mods=(
  [ide]="ata_piix sr_mod sg"
  [ahci]="ahci sr_mod sg"
  [virtio]="virtio_pci virtio_scsi sr_mod sg"
  [lsi]="sym53c8xx sr_mod sg"
  [usb]="ehci-pci usb-storage sr_mod sg"
  [uas]="xhci-pci uas sr_mod sg"
  [tcmu]="crct10dif_generic target_core_user tcm_loop sr_mod sg"
)
if [ ! -f initrd.gz ] || [ "$HERE"/image.sh -nt initrd.gz ] || [ "$HERE"/init -nt initrd.gz ] ||
   [ "$HERE"/monitor -nt initrd.gz ]; then
  rm -rf initramfs mods && mkdir -p mods initramfs/{usr/bin,usr/sbin,usr/lib/modules,usr/lib64} \
    initramfs/{proc,sys,dev,etc,root,run,tmp,var/tmp,guest,home/user}
  for d in bin sbin lib lib64; do ln -s usr/$d initramfs/$d; done
  chmod 1777 initramfs/tmp initramfs/var/tmp
  cp /bin/busybox initramfs/usr/bin/busybox
  for a in $(initramfs/usr/bin/busybox --list); do
    case "$a" in busybox | init | linuxrc) continue ;; esac
    ln -sf busybox initramfs/usr/bin/"$a"
  done
  install -m 755 "$HERE"/monitor initramfs/usr/bin/qemu-monitor
  install -m 755 "$HERE"/init initramfs/init
  # For the permission checks: a user outside group cdrom, and one in it.
  printf '%s\n' 'root:x:0:0:root:/root:/bin/sh' 'user:x:1000:1000:user:/home/user:/bin/sh' \
    'member:x:1001:1001:member:/tmp:/bin/sh' 'nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin' \
    > initramfs/etc/passwd
  printf '%s\n' 'root:x:0:' 'disk:x:6:' 'cdrom:x:24:member' 'user:x:1000:' 'member:x:1001:' 'nogroup:x:65534:' \
    > initramfs/etc/group
  declare -A seen=()
  add_mod() {  # PATH-IN-MODDIR LISTFILE
    local m=$1 d f
    [ -n "${seen[$m]:-}" ] && return
    seen[$m]=1
    for d in $(grep -E "^$m:" "$MODDIR"/modules.dep | cut -d: -f2 | tr ' ' '\n' | tac); do add_mod "$d" "$2"; done
    f=$(basename "$m")
    case "$f" in  # busybox insmod wants plain .ko
      *.ko.xz) xz -dc "$MODDIR/$m" > initramfs/usr/lib/modules/"${f%.xz}"; f=${f%.xz} ;;
      *.ko.zst) zstd -qdc "$MODDIR/$m" > initramfs/usr/lib/modules/"${f%.zst}"; f=${f%.zst} ;;
      *) cp "$MODDIR/$m" initramfs/usr/lib/modules/ ;;
    esac
    order+=("$f")
  }
  for kind in "${!kind_mods[@]}"; do
    seen=() order=()
    for name in ${kind_mods[$kind]}; do
      path=$(grep -E "/$name\.ko(\.[a-z]+)?:" "$MODDIR"/modules.dep | cut -d: -f1)
      [ -n "$path" ] || { echo "kernel-test: module $name not found" >&2; exit 1; }
      add_mod "$path" mods/"$kind".list
    done
    printf '%s\n' "${order[@]}" > mods/"$kind".list
  done
  (cd initramfs && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) > initrd.gz.tmp
  mv initrd.gz.tmp initrd.gz
fi

# 3. Two data discs of different sizes and labels.
if [ ! -f data2.iso ]; then
  rm -rf isosrc && mkdir -p isosrc/a isosrc/b
  echo "disc one" > isosrc/a/README.TXT
  head -c 300000 /dev/zero | tr '\0' 'A' > isosrc/a/FILLER.BIN
  echo "disc two" > isosrc/b/README.TXT
  head -c 3000000 /dev/zero | tr '\0' 'B' > isosrc/b/FILLER.BIN
  genisoimage -quiet -V DISC_ONE -o data1.iso isosrc/a
  genisoimage -quiet -V DISC_TWO -o data2.iso.tmp isosrc/b
  mv data2.iso.tmp data2.iso
fi
