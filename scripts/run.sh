#!/usr/bin/env bash
# A whole rip, as a person runs one: sets up and builds, starts the server
# (quorSPTIService as a local server of this folder's own, unless one already
# answers), rips every audio track of the disc in drive D: to FLAC with
# quor-rip, prints where the files are, and stops the server it started.
#
# Without QUORSPTI_DRIVES and without a CD-ROM device, the drive is an
# emulated one holding a synthetic disc image made at first run (out/demo/),
# and the disc is not looked up (no CDDB server knows it). With a real drive
# the disc's names come from CDDB.
#
#   scripts/run.sh [quor-rip rip options...]     e.g. -f wav, 1-3, --pick 2
#
# QUOR_BUILD_DIR names a build folder already built (no set-up then).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build
if [ -n "${QUOR_BUILD_DIR:-}" ]; then
  build=$(cd "$QUOR_BUILD_DIR" && pwd)
else
  scripts/setup.sh
fi
demo=$root/out/demo
server=$build/host/quorSPTIService
client=$build/tools/quor-rip
mkdir -p "$demo"

lookup=()
if [ -z "${QUORSPTI_DRIVES+set}" ] && ! compgen -G '/sys/class/block/sr*' >/dev/null; then
  if [ ! -f "$demo/disc.cue" ]; then
    "$build/tools/quor-make-image" --tracks 4 --seconds 20 --silence-start-frames 75 "$demo/disc" >/dev/null
  fi
  echo "No CD-ROM device found and QUORSPTI_DRIVES is unset: ripping the synthetic disc"
  echo "$demo/disc.cue from an emulated drive. For a disc image of your own:"
  echo "    QUORSPTI_DRIVES='D=image:/path/to/disc.cue' scripts/run.sh"
  echo
  export QUORSPTI_DRIVES="D=image:$demo/disc.cue"
  # No CDDB server knows the synthetic disc: no lookup, no network at all.
  export QUORSPTI_BOOTSTRAP_HOST= QUORSPTI_DEFAULT_CDDB_HOST=
  lookup=(--no-lookup)
fi

# A server of this folder's own: its registration, its socket, no bus.
started=
if ! "$client" list >/dev/null 2>&1; then
  mkdir -p "$demo/run" "$demo/root"
  chmod 700 "$demo/run"
  export QUORSPTI_REGISTRY=$demo/registry.reg QUORSPTI_INSTALL_ROOT=$demo/root
  export QUORSPTI_SOCKET=$demo/run/direct.sock QUORSPTI_BUS=none
  "$server" -RegServer
  "$server" >"$demo/server.log" 2>&1 &
  started=$!
  trap '"$client" quit >/dev/null 2>&1 || kill "$started" 2>/dev/null || true; wait "$started" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    [ -S "$QUORSPTI_SOCKET" ] && break
    sleep 0.05
  done
fi

"$client" list
echo
"$client" rip -d D -o "$demo/rip" "${lookup[@]}" "$@"
