# Audio discs through the real kernel (guest side): the emulated drive
# (quor-tcmu-drive) serves a TCM-User device of the kernel's LIO target,
# exported through the loopback fabric, so the kernel's own sr and sg drivers
# bind a /dev/srN and /dev/sgN whose every command reaches the drive. The
# server and the client then rip the whole disc, and every track is compared
# byte for byte with the image's frames. From the host: CASE (steady jitter
# medium-error disc-change), DRIVE_OPTIONS (options after image:PATH) and
# BAD_FRAME (medium-error: the frame the drive cannot read), JITTER (jitter:
# the most bytes a read lands off).
. /guest/lib.sh
W=/tmp/w
mkdir -p $W
DISC=/guest/discs/disc1
T=/sys/kernel/config/target

# --- the TCM-User device and its handler, then the LUN (the handler must
# serve the ring before the kernel's first commands arrive)
mount -t configfs configfs /sys/kernel/config || { fail "configfs mounts"; finish; exit; }
D=$T/core/user_1/cd0
mkdir -p $D
echo -n dev_config=quor-tcmu-drive > $D/control
echo -n hw_block_size=2048 > $D/control
# Any size keeps the core's own sense data (its time-outs) in fixed format.
echo -n dev_size=$((100 * 1024 * 1024)) > $D/control
echo 1 > $D/enable || { fail "the TCM-User device is enabled"; finish; exit; }
echo 0 > $D/attrib/pgr_support  # reservation commands reach the drive too
spec="image:$DISC.cue,log=$W/drive.log${DRIVE_OPTIONS:+,$DRIVE_OPTIONS}"
change=
[ "$CASE" = disc-change ] && change="--change-after-reads 4 image:/guest/discs/disc2.cue"
quor-tcmu-drive --ready /run/drive.ready $change "$spec" > $W/handler.txt 2>&1 &
HANDLER=$!
i=0
while [ ! -e /run/drive.ready ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
check "quor-tcmu-drive serves the ring ($spec)" $W/handler.txt test -e /run/drive.ready
L=$T/loopback/naa.5001405aa0000001/tpgt_1
mkdir -p $L/lun/lun_0
echo naa.5001405aa0000002 > $L/nexus
ln -s $D $L/lun/lun_0/cd0
SR= i=0
while [ -z "$SR" ] && [ $i -lt 200 ]; do
  for s in /sys/class/scsi_device/*; do
    h=$(basename "$s"); h=${h%%:*}
    [ "$(cat /sys/class/scsi_host/host$h/proc_name 2>/dev/null)" = tcm_loopback ] || continue
    b=$(ls "$s"/device/block 2>/dev/null); g=$(ls "$s"/device/scsi_generic 2>/dev/null)
    [ -n "$b" ] && [ -e /dev/$b ] && [ -n "$g" ] && [ -e /dev/$g ] && SR=/dev/$b
  done
  sleep 0.05; i=$((i + 1))
done
dmesg | grep -E 'sr[0-9]|scsi' > $W/dmesg.txt
check "the kernel binds sr to the emulated drive" $W/dmesg.txt test -n "$SR"
[ -n "$SR" ] || { cat $W/handler.txt; finish; exit; }

# --- the rip, through the server
server_start /tmp/server || fail "the server starts" /tmp/server/server.log
quor-rip list > $W/list.txt 2>&1
check "quor-rip list: the disc is all audio" $W/list.txt has 'all audio: yes' $W/list.txt
quor-rip info -d D > $W/info.txt 2>&1
tracks=$(grep -cE '^ +[0-9]+  audio ' $W/info.txt)
check "info: the table of contents has the image's 3 tracks" $W/info.txt test "$tracks" = 3
quor-rip rip -d D -f wav --no-lookup --flat -o $W/rip > $W/rip.txt 2>&1
rc=$?
echo "exit $rc" >> $W/rip.txt
server_stop

# track_matches N: the PCM of "Track 0N.wav" is the image's frames of track N
pcm_offset() {  # FILE: the offset of the data chunk's bytes
  od -A d -t x1 -N 4096 -v "$1" | awk '
    function hex(s,  i, v) { for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
    { for (i = 2; i <= NF; i++) b[n++] = $i }
    END { for (i = 12; i + 8 <= n; ) {
            size = hex(b[i+7] b[i+6] b[i+5] b[i+4])
            if (b[i] b[i+1] b[i+2] b[i+3] == "64617461") { print i + 8; exit }
            i += 8 + size + size % 2 } }'
}
track_matches() {
  f=$W/rip/"Track 0$1.wav"
  [ -f "$f" ] || return 1
  line=$(grep -E "^ +$1  audio " $W/info.txt)
  start=$(echo "$line" | awk '{print $3}')
  frames=$(echo "$line" | sed 's/.*(\([0-9]*\) frames).*/\1/')
  off=$(pcm_offset "$f")
  [ -n "$off" ] || return 1
  [ $(($(stat -c %s "$f") - off)) -eq $((frames * 2352)) ] || return 1
  tail -c +$((off + 1)) "$f" > $W/pcm.bin
  dd if=$DISC.bin bs=2352 skip="$start" count="$frames" 2>/dev/null | cmp -s - $W/pcm.bin
}
# A jittery drive's rip, corrected, is one contiguous run of the image that
# may start a few samples off (where the first read landed): find the shift
# from 16 bytes inside the rip, then compare the whole run.
run_matches() {  # JITTER-BYTES
  : > $W/whole.pcm
  for n in 1 2 3; do
    f=$W/rip/"Track 0$n.wav"
    off=$(pcm_offset "$f")
    [ -n "$off" ] || return 1
    tail -c +$((off + 1)) "$f" >> $W/whole.pcm
  done
  size=$(stat -c %s $W/whole.pcm)
  [ "$size" -eq $((3 * 600 * 2352)) ] || { echo "the rip holds $size bytes" >> $W/rip.txt; return 1; }
  at=100000
  pattern=$(od -A n -t x1 -v -j $at -N 16 $W/whole.pcm | tr -d ' \n')
  region=$(od -A n -t x1 -v -j $((at - $1)) -N $((2 * $1 + 16)) $DISC.bin | tr -d ' \n')
  shift=$(awk -v r="$region" -v p="$pattern" -v j="$1" 'BEGIN {
    for (i = index(r, p); i > 0; ) { if ((i - 1) % 8 == 0) { print (i - 1) / 2 - j; exit }
      k = index(substr(r, i + 1), p); i = k ? i + k : 0 } }')
  [ -n "$shift" ] || { echo "no shift within $1 bytes matches" >> $W/rip.txt; return 1; }
  echo "the rip starts $shift bytes off" >> $W/rip.txt
  if [ "$shift" -ge 0 ]; then tail -c +$((shift + 1)) $DISC.bin | head -c "$size"
  else { head -c $((-shift)) /dev/zero; head -c $((size + shift)) $DISC.bin; }; fi | cmp -s - $W/whole.pcm
}
case $CASE in
  steady)
    check "the rip succeeds" $W/rip.txt test $rc = 0
    for n in 1 2 3; do check "track $n matches the image byte for byte" $W/rip.txt track_matches $n; done ;;
  jitter)
    check "the rip succeeds" $W/rip.txt test $rc = 0
    check "the rip is one contiguous run of the image, byte for byte" $W/rip.txt run_matches "$JITTER" ;;
  medium-error)
    check "a medium error at frame $BAD_FRAME fails the rip (exit 9)" $W/rip.txt test $rc = 9
    check "the client names the frame it could not read" $W/rip.txt grep -q 'could not read' $W/rip.txt
    bad_track=$(awk -v f="$BAD_FRAME" '$2 == "audio" && $3 <= f { t = $1 } END { print t }' $W/info.txt)
    check "no file of track $bad_track, which holds the bad frame" $W/rip.txt \
      test ! -e "$W/rip/Track 0$bad_track.wav"
    for n in 1 2 3; do
      [ "$n" -lt "$bad_track" ] && check "track $n before it matches the image byte for byte" $W/rip.txt track_matches $n
    done ;;
  disc-change)
    check "a disc change mid-rip fails the rip" $W/rip.txt test $rc != 0
    kept=0
    for n in 1 2 3; do
      [ -f "$W/rip/Track 0$n.wav" ] || continue
      kept=$((kept + 1))
      check "track $n, kept, is the first disc's byte for byte" $W/rip.txt track_matches $n
    done ;;
esac
if [ "$failures" -gt 0 ]; then
  echo "--- the drive's last commands"; tail -n 30 $W/drive.log
  echo "--- handler"; cat $W/handler.txt
fi
kill $HANDLER 2>/dev/null
finish
