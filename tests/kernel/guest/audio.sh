# Audio discs through the real kernel (guest side): the emulated drive
# (quor-tcmu-drive) serves a TCM-User device of the kernel's LIO target,
# exported through the loopback fabric, so the kernel's own sr and sg drivers
# bind a /dev/srN and /dev/sgN whose every command reaches the drive. The
# server and the client then rip the whole disc, and every track is compared
# byte for byte with the image's frames. From the host:
#   CASE           steady jitter medium-error disc-change limit enhanced
#   DISC           the image (/guest/discs/NAME, without .cue)
#   TRACKS         the audio tracks as the image holds them: START:FRAMES ...
#   DRIVE_OPTIONS  the drive's options after image:PATH
#   BAD_FRAME      medium-error: the frame the drive cannot read
#   JITTER         jitter: the most bytes a read lands off
#   MAX_SECTORS_KB limit: the queue's limit, lowered before the server opens the drive
#   RIP_MODE       the rip's read mode: 1 (with correction, the default) or 0
. /guest/lib.sh
W=/tmp/w
mkdir -p $W
set -- $TRACKS
NTRACKS=$#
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
source="image:$DISC.cue,log=$W/drive.log${DRIVE_OPTIONS:+,$DRIVE_OPTIONS}"
change=
[ "$CASE" = disc-change ] && change="--change-after-reads 4 image:/guest/discs/disc2.cue"
quor-tcmu-drive --ready /run/drive.ready $change "$source" > $W/handler.txt 2>&1 &
HANDLER=$!
i=0
while [ ! -e /run/drive.ready ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
check "quor-tcmu-drive serves the ring ($source)" $W/handler.txt test -e /run/drive.ready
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
if [ -n "${MAX_SECTORS_KB:-}" ]; then
  echo "$MAX_SECTORS_KB" > /sys/block/${SR#/dev/}/queue/max_sectors_kb ||
    fail "the queue takes max_sectors_kb=$MAX_SECTORS_KB"
fi
server_start /tmp/server || fail "the server starts" /tmp/server/server.log
quor-rip list > $W/list.txt 2>&1
if [ "$CASE" = enhanced ]; then
  check "quor-rip list: an enhanced CD is not all audio" $W/list.txt has 'all audio: no' $W/list.txt
else
  check "quor-rip list: the disc is all audio" $W/list.txt has 'all audio: yes' $W/list.txt
fi
quor-rip info -d D > $W/info.txt 2>&1
tracks=$(grep -cE '^ +[0-9]+  audio ' $W/info.txt)
check "info: the table of contents has the image's $NTRACKS audio tracks" $W/info.txt test "$tracks" = $NTRACKS
quor-rip rip -d D -f wav --no-lookup --flat --mode "${RIP_MODE:-1}" -o $W/rip > $W/rip.txt 2>&1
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
  t=$(echo $TRACKS | cut -d' ' -f$1)
  start=${t%:*} frames=${t#*:}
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
  for n in $(seq $NTRACKS); do
    f=$W/rip/"Track 0$n.wav"
    off=$(pcm_offset "$f")
    [ -n "$off" ] || return 1
    tail -c +$((off + 1)) "$f" >> $W/whole.pcm
  done
  size=$(stat -c %s $W/whole.pcm)
  [ "$size" -eq $((($(echo $TRACKS | sed 's/[0-9]*://g; s/ /+/g')) * 2352)) ] || { echo "the rip holds $size bytes" >> $W/rip.txt; return 1; }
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
all_tracks_match() {
  for n in $(seq $NTRACKS); do check "track $n matches the image byte for byte" $W/rip.txt track_matches $n; done
}
case $CASE in
  steady)
    check "the rip succeeds" $W/rip.txt test $rc = 0
    all_tracks_match ;;
  limit)
    check "the rip succeeds" $W/rip.txt test $rc = 0
    all_tracks_match
    # every read command the drive saw stayed within the queue's limit
    grep -E '^cdb=(BE|28|D8|D4)' $W/drive.log | sed 's/.* len=\([0-9]*\) .*/\1/' | sort -n | tail -1 > $W/longest.txt
    echo "the longest read carried $(cat $W/longest.txt) bytes; the queue takes $((MAX_SECTORS_KB * 1024))" >> $W/longest.txt
    check "no read command is longer than the queue's $MAX_SECTORS_KB KiB" $W/longest.txt \
      test "$(head -1 $W/longest.txt)" -le $((MAX_SECTORS_KB * 1024)) ;;
  enhanced)
    t=$(echo $TRACKS | cut -d' ' -f$NTRACKS)
    check "info: the last audio track ends 11,400 frames before the data session (${t#*:} frames)" $W/info.txt \
      grep -Eq "^ +$NTRACKS  audio .*\(${t#*:} frames\)" $W/info.txt
    check "the rip of the audio tracks succeeds" $W/rip.txt test $rc = 0
    all_tracks_match ;;
  jitter)
    check "the rip succeeds" $W/rip.txt test $rc = 0
    check "the rip is one contiguous run of the image, byte for byte" $W/rip.txt run_matches "$JITTER" ;;
  medium-error)
    check "a medium error at frame $BAD_FRAME fails the rip (exit 9)" $W/rip.txt test $rc = 9
    check "the client names the frame it could not read" $W/rip.txt grep -q 'could not read' $W/rip.txt
    bad_track=$(awk -v f="$BAD_FRAME" '$2 == "audio" && $3 <= f { t = $1 } END { print t }' $W/info.txt)
    check "no file of track $bad_track, which holds the bad frame" $W/rip.txt \
      test ! -e "$W/rip/Track 0$bad_track.wav"
    for n in $(seq $NTRACKS); do
      [ -f "$W/rip/Track 0$n.wav" ] || continue
      check "track $n, kept, matches the image byte for byte" $W/rip.txt track_matches $n
    done ;;
  disc-change)
    check "the drive changed the disc mid-rip" $W/handler.txt grep -q 'disc changed' $W/handler.txt
    check "a disc change mid-rip fails the rip" $W/rip.txt test $rc != 0
    for n in $(seq $NTRACKS); do
      [ -f "$W/rip/Track 0$n.wav" ] || continue
      check "track $n, kept, is the first disc's byte for byte" $W/rip.txt track_matches $n
    done ;;
esac
sed 's/^/rip: /' $W/rip.txt | grep -v '%,' | tail -n 8
if [ "$failures" -gt 0 ]; then
  echo "--- the drive's last commands"; tail -n 30 $W/drive.log
  echo "--- handler"; cat $W/handler.txt
fi
kill $HANDLER 2>/dev/null
finish
