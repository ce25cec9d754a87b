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

# scenario NAME: the arguments of its boot
scenario_args() {
  local name=$1
  case $name in
    drive-ide | drive-ahci | drive-virtio | drive-lsi | drive-usb | drive-uas)
      local kind=${name#drive-} refused=1
      case $kind in ide | ahci) refused=0 ;; esac  # ATAPI takes SET CD SPEED; scsi-cd refuses it
      echo -d "$kind=$iso1" -f "$iso1:/guest/disc1.iso" -e "KIND=$kind" -e "ISO1=$iso1" -e "ISO2=$iso2" \
        -e "ISO1_BLOCKS=$(blocks "$iso1")" -e "ISO2_BLOCKS=$(blocks "$iso2")" -e "SPEED_REFUSED=$refused" \
        -s "$HERE/guest/qemu-drive.sh" ;;
    permissions)
      echo -d "ide=$iso1" -s "$HERE/guest/permissions.sh" ;;
    audio-steady | audio-jitter | audio-medium-error | audio-disc-change)
      local options=
      case $name in
        audio-jitter) options="jitter=$jitter,seed=7" ;;
        # frame 700 lies in track 2 (frames 600 to 1199)
        audio-medium-error) options="medium-errors=$bad_frame" ;;
      esac
      echo -k tcmu -f "$KT_CACHE/discs:/guest/discs" -e "CASE=${name#audio-}" -e "DRIVE_OPTIONS=$options" \
        -e "BAD_FRAME=$bad_frame" -e "JITTER=$jitter" -s "$HERE/guest/audio.sh" ;;
    *) return 1 ;;
  esac
}
all=(drive-ide drive-ahci drive-virtio drive-lsi drive-usb drive-uas permissions
  audio-steady audio-jitter audio-medium-error audio-disc-change)
[ $# -gt 0 ] && all=("$@")
for name in "${all[@]}"; do
  scenario_args "$name" > /dev/null || { echo "kernel-test: no scenario $name" >&2; exit 2; }
done

mkdir -p "$KT_OUT"
pids=()
declare -A pid_of=()
for name in "${all[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$KT_JOBS" ]; do wait -n; done
  # shellcheck disable=SC2046  # the arguments hold no blanks (paths are checked below)
  "$HERE"/boot.sh -o "$KT_OUT/$name" -t "${KT_TIMEOUT:-240}" -e "SCENARIO=$name" "${common[@]}" \
    $(scenario_args "$name") > /dev/null 2>&1 &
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
    failed=$((failed + 1))
  elif [ "$rc" -ne 0 ] && ! grep -aqE '^FAIL ' "$console"; then
    echo "FAIL $name: the guest script exited $rc"
    failed=$((failed + 1))
  fi
done
echo "kernel-test: $passed passed, $failed failed in $(($(date +%s) - t0)) s (run files in $KT_OUT)"
[ "$failed" -eq 0 ]
