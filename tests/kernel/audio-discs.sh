#!/usr/bin/env bash
# The audio discs the emulated drive serves to the kernel, made once with the
# build's quor-make-image under $KT_CACHE/discs:
#   disc1  3 tracks of 8 s      disc2  2 tracks of 5 s (another disc, for the change)
#   enhanced  2 tracks of 8 s, then a data track in a second session
#   audio-discs.sh BUILD_DIR
set -euo pipefail
make_image=$1/tools/quor-make-image
dir=$KT_CACHE/discs
mkdir -p "$dir"
[ -f "$dir"/disc1.cue ] && [ "$dir"/disc1.cue -nt "$make_image" ] || "$make_image" --tracks 3 --seconds 8 --seed 1 "$dir"/disc1 > /dev/null
[ -f "$dir"/disc2.cue ] && [ "$dir"/disc2.cue -nt "$make_image" ] || "$make_image" --tracks 2 --seconds 5 --seed 2 "$dir"/disc2 > /dev/null
[ -f "$dir"/enhanced.cue ] && [ "$dir"/enhanced.cue -nt "$make_image" ] ||
  "$make_image" --tracks 2 --seconds 8 --data-session --seed 3 "$dir"/enhanced > /dev/null
