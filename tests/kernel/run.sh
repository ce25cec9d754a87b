#!/usr/bin/env bash
# The real-kernel suite: boots Debian's kernel under QEMU (TCG) once per
# scenario, all boots at once, runs the server and the clients inside, and
# prints every check's line ("ok ..." / "FAIL ..."). Exit status 0 only when
# every check of every scenario held.
#   tests/kernel/run.sh [SCENARIO...]     (default: all; see scenarios below)
# KT_BUILD   the build folder with the programs (default build/)
# KT_CACHE   the kernel, initramfs and discs (default out/kernel-test/)
# KT_OUT     the run files, one folder per scenario (default out/kernel-test/runs/)
# KT_JOBS    boots at once (default: the number of processors)
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
KT_BUILD=$(realpath -m "${KT_BUILD:-$ROOT/build}")
export KT_CACHE=$(realpath -m "${KT_CACHE:-$ROOT/out/kernel-test}")
KT_OUT=$(realpath -m "${KT_OUT:-$KT_CACHE/runs}")
KT_JOBS=${KT_JOBS:-$(nproc)}
t0=$(date +%s)

programs=(host/quorSPTIService tools/quor-rip tools/quor-list-drives tools/quor-kernel-probe tools/quor-tcmu-drive)
for p in "${programs[@]}"; do
  [ -x "$KT_BUILD/$p" ] || { echo "FAIL kernel-test: $KT_BUILD/$p is not built" >&2; exit 1; }
done
"$HERE"/image.sh || { echo "FAIL kernel-test: the guest image could not be built" >&2; exit 1; }
"$HERE"/audio-discs.sh "$KT_BUILD" || { echo "FAIL kernel-test: the audio discs could not be made" >&2; exit 1; }

common=(-e "KT_DISCS=$KT_CACHE/discs")
for p in "${programs[@]}"; do common+=(-p "$KT_BUILD/$p:/usr/local/bin/$(basename "$p")"); done
iso1=$KT_CACHE/data1.iso iso2=$KT_CACHE/data2.iso
bad_frame=700 jitter=1176
blocks() { echo $(($(stat -c %s "$1") / 2048)); }

# scenario_args NAME: the arguments of its boot, in the array args
scenario_args() {
  local name=$1
  case $name in
    drive-ide | drive-ahci | drive-virtio | drive-lsi | drive-usb | drive-uas)
      local kind=${name#drive-} refused=1
      case $kind in ide | ahci) refused=0 ;; esac  # ATAPI takes SET CD SPEED; scsi-cd refuses it
      args=(-d "$kind=$iso1" -f "$iso1:/guest/disc1.iso" -e "KIND=$kind" -e "ISO1=$iso1" -e "ISO2=$iso2"
        -e "ISO1_BLOCKS=$(blocks "$iso1")" -e "ISO2_BLOCKS=$(blocks "$iso2")" -e "SPEED_REFUSED=$refused"
        -s "$HERE/guest/qemu-drive.sh") ;;
    permissions)
      args=(-d "ide=$iso1" -s "$HERE/guest/permissions.sh") ;;
    audio-*)
      # disc1: 3 tracks of 600 frames; enhanced: 2 of 600, then a data session
      # at frame 12,600 (the audio session's lead-out 11,400 frames before it)
      local disc=disc1 tracks="0:600 600:600 1200:600" options= extra=() case=${name#audio-}
      # the -mode0 twins rip without correction (quor-rip --mode 0)
      if [[ $case == *-mode0 ]]; then case=${case%-mode0} extra=(-e "RIP_MODE=0"); fi
      case $name in
        audio-steady | audio-disc-change*) ;;
        audio-jitter) options="jitter=$jitter,seed=7" ;;
        audio-medium-error*) options="medium-errors=$bad_frame" ;; # frame 700 lies in track 2
        audio-limit) extra=(-e "MAX_SECTORS_KB=120") ;;           # USB 2.0 mass storage's limit
        audio-enhanced) disc=enhanced tracks="0:600 600:600" ;;
        *) return 1 ;;
      esac
      args=(-k tcmu -f "$KT_CACHE/discs:/guest/discs" -e "CASE=$case" -e "DISC=/guest/discs/$disc"
        -e "TRACKS=$tracks" -e "DRIVE_OPTIONS=$options" -e "BAD_FRAME=$bad_frame" -e "JITTER=$jitter"
        "${extra[@]}" -s "$HERE/guest/audio.sh") ;;
    *) return 1 ;;
  esac
}
all=(drive-ide drive-ahci drive-virtio drive-lsi drive-usb drive-uas permissions
  audio-steady audio-jitter audio-medium-error audio-medium-error-mode0 audio-disc-change
  audio-disc-change-mode0 audio-limit audio-enhanced)
[ $# -gt 0 ] && all=("$@")
for name in "${all[@]}"; do
  scenario_args "$name" || { echo "kernel-test: no scenario $name" >&2; exit 2; }
done

mkdir -p "$KT_OUT"
pids=()
declare -A pid_of=()
for name in "${all[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$KT_JOBS" ]; do wait -n; done
  scenario_args "$name"
  rm -rf "${KT_OUT:?}/$name"
  "$HERE"/boot.sh -o "$KT_OUT/$name" -t "${KT_TIMEOUT:-240}" -e "SCENARIO=$name" "${common[@]}" "${args[@]}" \
    > "$KT_OUT/$name.boot.txt" 2>&1 &
  pid_of[$name]=$!
done
failed=0 passed=0
for name in "${all[@]}"; do
  wait "${pid_of[$name]}"
  rc=$?
  console=$KT_OUT/$name/console.log
  grep -aE '^(ok|FAIL) |^  \| ' "$console" 2>/dev/null
  passed=$((passed + $(grep -acE '^ok ' "$console" 2>/dev/null)))
  failed=$((failed + $(grep -acE '^FAIL ' "$console" 2>/dev/null)))
  if ! grep -aq '^CHECKS-DONE' "$console" 2>/dev/null; then
    echo "FAIL $name: the guest did not finish its checks (boot exit $rc; console: $console)"
    sed 's/^/  | /' "$KT_OUT/$name.boot.txt"
    failed=$((failed + 1))
  elif [ "$rc" -ne 0 ] && ! grep -aqE '^FAIL ' "$console"; then
    echo "FAIL $name: the guest script exited $rc"
    failed=$((failed + 1))
  fi
done
echo "kernel-test: $passed passed, $failed failed in $(($(date +%s) - t0)) s (run files in $KT_OUT)"
[ "$failed" -eq 0 ]
