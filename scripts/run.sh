#!/usr/bin/env bash
# The main job: sets up and builds, then lists the drives the drive map gives,
# as the manager finds them. Without QUORSPTI_DRIVES and without a CD-ROM
# device, an emulated drive plays a synthetic disc image made at first run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

if [ -z "${QUORSPTI_DRIVES+set}" ] && ! compgen -G '/sys/class/block/sr*' >/dev/null; then
  image=out/demo/disc
  if [ ! -f "$image.cue" ]; then
    mkdir -p out/demo
    build/tools/quor-make-image --tracks 4 --seconds 20 --silence-start-frames 75 "$image" >/dev/null
  fi
  echo "No CD-ROM device found and QUORSPTI_DRIVES is unset: using an emulated drive"
  echo "holding the synthetic disc $PWD/$image.cue. To use a disc image of your own:"
  echo "    QUORSPTI_DRIVES='D=image:/path/to/disc.cue' scripts/run.sh"
  echo
  export QUORSPTI_DRIVES="D=image:$PWD/$image.cue"
fi
exec build/tools/quor-list-drives
