#!/usr/bin/env bash
# The real-kernel suite (docs/kernel-tests.md): Debian's kernel under QEMU,
# the server and the clients inside it, QEMU's own CD drives and the emulated
# drive served through the kernel's SCSI target.
#   scripts/kernel-test.sh [SCENARIO...]
# Installs the packages the guests need (only those missing, quietly), builds
# into build/ as scripts/setup.sh does (unless KT_BUILD names another build
# folder), then runs tests/kernel/run.sh. The kernel package, the initramfs
# and the discs are kept in out/kernel-test/, so later runs only boot.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  qemu-system-x86 # the machine (with qemu-system-data's qboot firmware)
  busybox-static cpio kmod xz-utils # the initramfs: applets, archive, depmod, modules
  socat genisoimage # the monitor socket; the data discs
)
scripts/install-packages.sh "${packages[@]}"

[ -n "${KT_BUILD:-}" ] || scripts/setup.sh
exec tests/kernel/run.sh "$@"
