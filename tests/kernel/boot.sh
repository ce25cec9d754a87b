#!/usr/bin/env bash
# One test boot: copies host programs (with every library ldd lists) into the
# guest, boots the Debian kernel under QEMU/TCG with the drives asked for,
# runs a guest script, streams the console to RUNDIR/console.log and exits
# with the guest script's status.
#   boot.sh -o RUNDIR [-d KIND[=ISO]]... [-k KIND]... [-p PROG[:GUESTPATH]]...
#           [-f FILE[:GUESTPATH]]... [-e VAR=VALUE]... [-t SECS] -s SCRIPT
# KIND: ide (ide-cd on PIIX), ahci (ide-cd on AHCI), virtio (scsi-cd on
# virtio-scsi), lsi (scsi-cd on the LSI 53C895A), usb (USB 2.0 mass storage
# on EHCI), uas (USB attached SCSI on xHCI). The QEMU drive of KIND is named
# cd-KIND, for the monitor's change and eject. -k loads a module set without a
# QEMU drive (tcmu). Exit status: the guest script's; 124 on the time limit,
# 125 when the guest never printed GUEST-EXIT, 2 on usage errors.
set -uo pipefail
umask 022
HERE=$(cd "$(dirname "$0")" && pwd)
KT_CACHE=${KT_CACHE:-$HERE/../../out/kernel-test}
die() { echo "boot: $*" >&2; exit 2; }

progs=() files=() envs=() drives=() kinds=()
script= rundir= timeout=120
while getopts "o:d:k:p:f:e:t:s:" opt; do
  case $opt in
    o) rundir=$OPTARG ;;
    d) drives+=("$OPTARG") ;;
    k) kinds+=("$OPTARG") ;;
    p) progs+=("$OPTARG") ;;
    f) files+=("$OPTARG") ;;
    e) envs+=("$OPTARG") ;;
    t) timeout=$OPTARG ;;
    s) script=$OPTARG ;;
    *) die "bad option" ;;
  esac
done
[ -n "$rundir" ] && [ -f "$script" ] || die "needs -o RUNDIR and -s SCRIPT"
rm -rf "$rundir" && mkdir -p "$rundir" && rundir=$(cd "$rundir" && pwd)
[[ $rundir == *,* ]] && die "the run folder must not hold a comma"
stage=$rundir/overlay
mkdir -p "$stage"/guest

# ---- the overlay: programs and their libraries at their host paths. Debian
# 12 merges /usr: /bin, /lib and /lib64 are symlinks into /usr in the guest,
# so everything is stored under /usr (an entry "lib" would replace the link).
gpath() {
  local p
  p=$(realpath -m -s -- "$1")
  case $p in /bin | /sbin | /lib | /lib64 | /bin/* | /sbin/* | /lib/* | /lib64/*) p=/usr$p ;; esac
  printf '%s\n' "$p"
}
put() {  # HOSTPATH GUESTPATH
  local dst
  dst=$stage$(gpath "$2")
  [ -e "$dst" ] && return 0
  mkdir -p "$(dirname "$dst")"
  if [ -d "$1" ]; then cp -rL -- "$1" "$dst"; else cp -L --preserve=mode -- "$1" "$dst"; fi
}
add_prog() {  # HOSTPATH GUESTPATH
  local line lib
  put "$1" "$2" || die "cannot copy $1"
  while read -r line; do
    case $line in
      *"=> not found"*) die "$1: library not found: ${line%% =>*}" ;;
      *"=> "/*) lib=${line#*=> }; lib=${lib% (*} ;;
      /*) lib=${line% (*} ;;
      *) continue ;;
    esac
    put "$lib" "$lib" || die "cannot copy $lib"
  done < <(LC_ALL=C ldd "$1" 2>/dev/null)
}
for p in "${progs[@]}"; do
  h=${p%%:*}; g=${p#*:}; [ "$g" = "$p" ] && g=$h
  [ -f "$h" ] || die "no program $h"
  add_prog "$(realpath -s -- "$h")" "$g"
done
for f in "${files[@]}"; do
  h=${f%%:*}; g=${f#*:}; [ "$g" = "$f" ] && g=$(realpath -s -- "$h")
  [ -e "$h" ] || die "no file $h"
  put "$h" "$g" || die "cannot copy $h"
done
cp -- "$script" "$stage"/guest/run.sh
cp -- "$HERE"/guest/lib.sh "$stage"/guest/lib.sh

# ---- drives and their modules
qdrives=() nexpected=0
mods=()
for d in "${drives[@]}"; do
  kind=${d%%=*} iso=
  [[ $d == *=* ]] && iso=$(realpath -- "${d#*=}")
  file=
  [ -n "$iso" ] && file=",file=$iso,format=raw"
  qdrives+=(-drive "if=none,id=cd-$kind,media=cdrom,readonly=on$file")
  case $kind in
    ide) qdrives+=(-device ide-cd,drive=cd-ide,bus=ide.1,unit=0) ;;
    ahci) qdrives+=(-device ahci,id=ahci0 -device ide-cd,drive=cd-ahci,bus=ahci0.0) ;;
    virtio) qdrives+=(-device virtio-scsi-pci,id=vscsi0
      -device scsi-cd,drive=cd-virtio,bus=vscsi0.0,channel=0,scsi-id=0,lun=0) ;;
    lsi) qdrives+=(-device lsi53c895a,id=lsi0 -device scsi-cd,drive=cd-lsi,bus=lsi0.0,scsi-id=3) ;;
    usb) qdrives+=(-device usb-ehci,id=ehci0 -device usb-storage,bus=ehci0.0,drive=cd-usb,removable=on) ;;
    uas) qdrives+=(-device qemu-xhci,id=xhci0 -device usb-uas,id=uas0,bus=xhci0.0
      -device scsi-cd,drive=cd-uas,bus=uas0.0,scsi-id=0,lun=0) ;;
    *) die "unknown drive kind $kind" ;;
  esac
  kinds+=("$kind")
  nexpected=$((nexpected + 1))
done
declare -A seen=()
for k in "${kinds[@]}"; do
  [ -f "$KT_CACHE/mods/$k.list" ] || die "no module list for $k"
  while read -r m; do
    [ -n "${seen[$m]:-}" ] && continue
    seen[$m]=1
    # sym53c8xx waits 3 s for the bus to settle after its reset; QEMU's is ready at once
    case $m in sym53c8xx.ko) mods+=("$m settle=0") ;; *) mods+=("$m") ;; esac
  done < "$KT_CACHE/mods/$k.list"
done
printf '%s\n' "${mods[@]}" > "$stage"/guest/modules
{
  q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
  echo "export DRIVES_EXPECTED=$nexpected"
  for kv in "${envs[@]}"; do printf 'export %s=%s\n' "${kv%%=*}" "$(q "${kv#*=}")"; done
} > "$stage"/guest/env
# A second, uncompressed archive after the base one (gunzip under TCG costs
# more than the copy); it must start on a 4-byte boundary.
base_size=$(stat -c %s "$KT_CACHE"/initrd.gz)
{
  cat "$KT_CACHE"/initrd.gz
  head -c $(((4 - base_size % 4) % 4)) /dev/zero
  (cd "$stage" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet)
} > "$rundir"/initrd || die "cpio failed"
rm -rf "$stage"

# ---- the boot. qboot and the PVH entry of the uncompressed kernel boot in a
# fraction of SeaBIOS's and the bzImage's time; the command line spares the
# crypto self-tests and the W+X page walk, and skips the timer check, which a
# busy host (boots side by side) fails with a panic. None of it touches SCSI.
kernel=$KT_CACHE/vmlinux
[ -s "$kernel" ] || kernel=$KT_CACHE/vmlinuz
bios=()
[ -f /usr/share/qemu/qboot.rom ] && bios=(-bios qboot.rom)
console=$rundir/console.log hostlog=$rundir/host.log
: > "$console"; : > "$hostlog"
mkfifo "$rundir"/ctl.in || die "mkfifo failed"
ln -s /dev/null "$rundir"/ctl.out
exec {ctlw}<> "$rundir"/ctl.in  # read-write: opening it never blocks
QPID= qmp_pid=
cleanup() {  # only what this script started, by PID
  [ -n "$qmp_pid" ] && kill "$qmp_pid" 2>/dev/null
  [ -n "$QPID" ] && kill "$QPID" 2>/dev/null && wait "$QPID" 2>/dev/null
  QPID= qmp_pid=
}
trap cleanup EXIT
trap 'exit 130' INT TERM
qemu-system-x86_64 -machine pc,accel=tcg -cpu max -m "${QEMU_MEM:-512}" -smp 1 -nodefaults \
  -display none -nic none -no-reboot "${bios[@]}" -kernel "$kernel" -initrd "$rundir"/initrd \
  -append "console=ttyS0 panic=-1 loglevel=4 cryptomgr.notests=1 mitigations=off rodata=off no_timer_check" \
  -serial file:"$console" -serial pipe:"$rundir"/ctl -qmp unix:"$rundir"/qmp.sock,server=on,wait=off \
  "${qdrives[@]}" > "$rundir"/qemu.err 2>&1 < /dev/null &
QPID=$!
deadline=$(($(date +%s) + timeout))
hlog() { echo "$(date +%T) $*" >> "$hostlog"; }

# QMP, for the guest's monitor requests (HMP through human-monitor-command)
for _ in $(seq 100); do [ -S "$rundir"/qmp.sock ] && break; kill -0 $QPID 2>/dev/null || break; sleep 0.05; done
qmp_ok=0
if [ -S "$rundir"/qmp.sock ]; then
  coproc QMP { exec socat - UNIX-CONNECT:"$rundir"/qmp.sock 2>/dev/null; }
  qmp_pid=$QMP_PID
  if IFS= read -r -t 10 -u "${QMP[0]}" line && [[ $line == *'"QMP"'* ]]; then
    echo '{"execute":"qmp_capabilities"}' >&"${QMP[1]}"
    IFS= read -r -t 10 -u "${QMP[0]}" line && [[ $line == '{"return"'* ]] && qmp_ok=1
  fi
fi
[ $qmp_ok = 1 ] || hlog "no QMP connection: monitor requests will fail"
json_str() {
  local s=$1
  s=${s//\\\\/$'\001'}; s=${s//\\\"/\"}; s=${s//\\\//\/}
  s=$(printf '%b' "$s"); s=${s//$'\001'/\\}; s=${s//$'\r'/}
  printf '%s' "$s"
}
hmp() {  # CMD: output in HMP_OUT; 0 ran, 1 error
  local j=$1 line
  HMP_OUT=
  [ $qmp_ok = 1 ] || { HMP_OUT="no QMP connection"; return 1; }
  j=${j//\\/\\\\}; j=${j//\"/\\\"}
  printf '{"execute":"human-monitor-command","arguments":{"command-line":"%s"}}\n' "$j" >&"${QMP[1]}"
  while IFS= read -r -t 30 -u "${QMP[0]}" line; do
    line=${line%$'\r'}
    case $line in
      '{"return": "'*) line=${line#'{"return": "'}; HMP_OUT=$(json_str "${line%'"}'}"); return 0 ;;
      '{"return"'*) return 0 ;;
      '{"error"'*) line=${line#*'"desc": "'}; HMP_OUT=$(json_str "${line%%'"}'*}"); return 1 ;;
      *'"event"'*) hlog "qmp $line" ;;
    esac
  done
  HMP_OUT="no answer from QMP"; return 1
}
handle_line() {
  local l=${1%$'\r'} st out
  if [[ $l =~ HOST-MONITOR\[([^]]*)\]\ (.*)$ ]]; then
    hmp "${BASH_REMATCH[2]}"; st=$?
    hlog "monitor '${BASH_REMATCH[2]}' -> $st ${HMP_OUT//$'\n'/ | }"
    {
      if [ -n "$HMP_OUT" ]; then
        while IFS= read -r out; do printf 'OUT %s %s\n' "${BASH_REMATCH[1]}" "$out"; done <<< "$HMP_OUT"
      fi
      printf 'DONE %s %s\n' "${BASH_REMATCH[1]}" "$st"
    } | timeout 5 dd of="$rundir"/ctl.in status=none 2>/dev/null || hlog "could not answer the guest"
  elif [[ $l =~ ^GUEST-EXIT\ ([0-9]+)$ ]]; then
    guest_rc=${BASH_REMATCH[1]}
  fi
}

guest_rc= rc= partial= exit_seen=
exec {con}< "$console"
while :; do
  if IFS= read -r -u $con line; then
    handle_line "$partial$line"; partial=
    continue
  fi
  partial+=$line
  if ! kill -0 $QPID 2>/dev/null; then
    while IFS= read -r -u $con line; do handle_line "$partial$line"; partial=; done
    [ -n "$partial$line" ] && handle_line "$partial$line"
    wait $QPID; QPID=
    break
  fi
  now=$(date +%s)
  if [ -n "$guest_rc" ]; then  # it powers off at once
    [ -z "$exit_seen" ] && exit_seen=$now
    [ $((now - exit_seen)) -ge 10 ] && { hlog "no power-off: stopping qemu"; kill $QPID; exit_seen=$((now + 3600)); }
  elif [ "$now" -ge $deadline ]; then
    hlog "time limit of ${timeout}s: stopping qemu"
    kill $QPID; wait $QPID 2>/dev/null; QPID=; rc=124
    break
  fi
  sleep 0.05
done
if [ -z "$rc" ]; then
  if [ -n "$guest_rc" ]; then rc=$guest_rc; else rc=125; hlog "no GUEST-EXIT line"; fi
fi
hlog "exit $rc"
rm -f "$rundir"/initrd
exit "$rc"
