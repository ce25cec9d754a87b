# One of QEMU's own CD drives holding a data disc, under the server and the
# client (guest side; busybox sh, as root). From the host: KIND (ide ahci
# virtio lsi usb uas), ISO1 and ISO2 (the two discs, host paths for the
# monitor, the first also at /guest/disc1.iso), ISO1_BLOCKS, ISO2_BLOCKS and
# SPEED_REFUSED (1 where the drive answers SET CD SPEED with 5/20/00).
. /guest/lib.sh
UP=$(echo "$KIND" | tr a-z A-Z)
eval "SR=\${SR_$UP:-} HCTL=\${HCTL_$UP:-}"
W=/tmp/w
mkdir -p $W
[ -n "$SR" ] || { fail "the kernel made no sr device for the drive"; finish; exit; }
ok "the kernel made $SR ($HCTL)"
sysdev=/sys/class/scsi_device/$HCTL/device
vendor=$(sed 's/ *$//' $sysdev/vendor)
model=$(sed 's/ *$//' $sysdev/model)
H=${HCTL%%:*}; rest=${HCTL#*:}; T=${rest#*:}; T=${T%%:*}; L=${HCTL##*:}

# --- discovery without a server: the manager in this process
quor-list-drives > $W/list-drives.txt 2>&1
check "quor-list-drives finds the drive as D:" $W/list-drives.txt has '^D: ' $W/list-drives.txt
check "quor-list-drives shows the identity '$vendor' '$model'" $W/list-drives.txt \
  grep -Eq "vendor \"$vendor *\"  product \"$model *\"" $W/list-drives.txt

server_start /tmp/server || fail "the server starts" /tmp/server/server.log

# --- identity, address, table of contents, capabilities
quor-rip list > $W/list.txt 2>&1
check "quor-rip list shows a disc in D:" $W/list.txt has 'disc in:   yes, 1 track' $W/list.txt
check "quor-rip list: not all audio" $W/list.txt has 'all audio: no' $W/list.txt
quor-rip info -d D > $W/info.txt 2>&1
check "info: the SCSI address is the kernel's $H:$T:$L" $W/info.txt has "SCSI address     $H:$T:$L\$" $W/info.txt
check "info: vendor and product" $W/info.txt \
  sh -c "grep -q '^  Vendor  *$vendor\$' $W/info.txt && grep -q '^  Product  *$model\$' $W/info.txt"
check "info: one data track of $ISO1_BLOCKS frames" $W/info.txt \
  grep -Eq "^ +1  data +0 .*\\($ISO1_BLOCKS frames\\)" $W/info.txt
check "info: the lead-out at $ISO1_BLOCKS" $W/info.txt grep -Eq "^  lead-out +$ISO1_BLOCKS " $W/info.txt
sed -n '/^Capabilities/,/^Table of contents/p' $W/info.txt > $W/caps.txt
check "capabilities: not every one reads 'no' (page 2Ah reached)" $W/caps.txt \
  grep -Eq '  (yes|[0-9]+ k?B)' $W/caps.txt
check "capabilities: the drive ejects on command" $W/caps.txt grep -Eq '^  Ejects on command +yes' $W/caps.txt
check "capabilities: the maximum read speed is reported" $W/caps.txt \
  grep -Eq '^  Maximum read speed +[0-9]+ kB/s' $W/caps.txt

# --- a data disc is never audio
quor-rip rip -d D -f wav --no-lookup -o $W/rip > $W/rip.txt 2>&1
echo "exit $?" >> $W/rip.txt
check "rip of a data disc is refused (exit 6)" $W/rip.txt has '^exit 6$' $W/rip.txt
# Read itself, past the client's own refusal: a read that succeeds holds the
# disc's own sectors (raw 2352-byte frames: user data at byte 16; blocks 16
# and 17 are the volume descriptors, 30 and 150 file data), and a read past
# the lead-out fails.
for mode in 0 1; do
  quor-kernel-probe read D $mode 0 255 $W/read$mode.bin > $W/read$mode.txt 2>&1
  r=$(cat $W/read$mode.txt)
  case $r in
    "read status=0 "*"zero=yes"*) fail "mode-$mode Read of 255 frames of a data disc: success with zeros" $W/read$mode.txt ;;
    "read status=0 "*)
      ok=1
      for f in 16 17 30 150 254; do
        dd if=$W/read$mode.bin bs=2352 skip=$f count=1 2>/dev/null | dd bs=1 skip=16 count=2048 2>/dev/null > $W/frame.bin
        dd if=/guest/disc1.iso bs=2048 skip=$f count=1 2>/dev/null | cmp -s - $W/frame.bin && continue
        ok=0
        echo "frame $f is not the disc's block $f; its first bytes:" >> $W/read$mode.txt
        dd if=$W/read$mode.bin bs=2352 skip=$f count=1 2>/dev/null | od -A d -t x1 | head -2 >> $W/read$mode.txt
      done
      if [ $ok = 1 ]; then ok "mode-$mode Read of 255 frames delivers the disc's own sectors"
      else fail "mode-$mode Read of 255 frames succeeded with data that is not the disc's" $W/read$mode.txt; fi ;;
    "read status="*) ok "mode-$mode Read of 255 frames of a data disc fails cleanly ($r)" ;;
    *) fail "mode-$mode Read of a data disc: the probe did not run" $W/read$mode.txt ;;
  esac
  quor-kernel-probe read D $mode $((ISO1_BLOCKS + 80)) 10 > $W/past$mode.txt 2>&1
  check "mode-$mode Read past the lead-out fails" $W/past$mode.txt grep -Eq '^read status=[1-9]' $W/past$mode.txt
done

# --- the transfer limit the drive object works with: the kernel's own
sr=${SR#/dev/}
q=/sys/block/$sr/queue
kmax=$(($(cat $q/max_sectors_kb) * 1024))
segs=$((($(cat $q/max_segments) - 1) * 4096))
[ $segs -lt $kmax ] && kmax=$segs
quor-kernel-probe limit D > $W/limit.txt 2>&1
echo "kernel: max_sectors_kb=$(cat $q/max_sectors_kb) max_segments=$(cat $q/max_segments) -> $kmax bytes" >> $W/limit.txt
n=$(sed -n 's/^limit bytes=//p' $W/limit.txt)
check "the device reports the queue's transfer limit (0 < limit <= $kmax)" $W/limit.txt \
  test -n "$n" -a "${n:-0}" -gt 0 -a "${n:-0}" -le $kmax

# --- a disc change and an eject under the running server
qemu-monitor change cd-$KIND "$ISO2" raw > $W/mon.txt 2>&1
quor-rip info -d D > $W/info2.txt 2>&1
cat $W/mon.txt >> $W/info2.txt
check "after a disc change the first call shows the new disc ($ISO2_BLOCKS frames)" $W/info2.txt \
  grep -Eq "^  lead-out +$ISO2_BLOCKS " $W/info2.txt
qemu-monitor eject cd-$KIND > $W/mon.txt 2>&1
quor-rip list > $W/list3.txt 2>&1
cat $W/mon.txt >> $W/list3.txt
check "after an eject the first call shows no disc" $W/list3.txt has 'disc in:   no' $W/list3.txt
qemu-monitor change cd-$KIND "$ISO1" raw > $W/mon.txt 2>&1
quor-rip info -d D > $W/info4.txt 2>&1
check "with the first disc back the first call shows it again" $W/info4.txt \
  grep -Eq "^  lead-out +$ISO1_BLOCKS " $W/info4.txt
check "the server ran through the changes" /tmp/server/server.log server_running

# --- refusals are failures
quor-rip speed -d D 8x > $W/speed.txt 2>&1
echo "exit $?" >> $W/speed.txt
if [ "$SPEED_REFUSED" = 1 ]; then
  check "a refused SET CD SPEED is reported as a failure" $W/speed.txt lacks '^exit 0$' $W/speed.txt
else
  check "an accepted SET CD SPEED succeeds" $W/speed.txt has '^exit 0$' $W/speed.txt
fi
quor-rip eject -d D > $W/eject.txt 2>&1
echo "exit $?" >> $W/eject.txt
check "eject of an unlocked tray succeeds" $W/eject.txt has '^exit 0$' $W/eject.txt
quor-rip load -d D > $W/load.txt 2>&1
echo "exit $?" >> $W/load.txt
check "load of the open tray succeeds" $W/load.txt has '^exit 0$' $W/load.txt
# A plain open of the block device locks the tray (the kernel's lockdoor),
# and it stays locked while the server holds the device open; the monitor's
# own eject says so.
exec 3< "$SR"
qemu-monitor eject cd-$KIND > $W/locked.txt 2>&1
check "a plain open locks the tray (the monitor's eject is refused)" $W/locked.txt has 'is locked' $W/locked.txt
quor-rip eject -d D > $W/eject2.txt 2>&1
echo "exit $?" >> $W/eject2.txt
exec 3<&-
check "eject of a locked tray is reported as a failure" $W/eject2.txt lacks '^exit 0$' $W/eject2.txt

server_stop
finish
