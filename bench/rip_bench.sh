#!/usr/bin/env bash
# Rips one synthetic disc image several ways in one run and prints how long
# each took, as a multiple of real time, and against cd-paranoia -Z:
#
#   quor-rip through the server's direct socket, mode 1 and mode 0
#   quor-rip through a private bus daemon, mode 1 and mode 0
#   cd-paranoia -d disc.cue, its default (paranoia) mode and -Z (paranoia off)
#   a plain copy of the BIN file: the floor
#
# Every way writes WAV files of the whole disc into a folder of its own; the
# image is read once first, so every way reads it from the page cache.
#
#   bench/rip_bench.sh [BUILD_DIR]     (default: build)
#   TRACKS=12 TRACK_SECONDS=60 ROUNDS=3 bench/rip_bench.sh build-rip
#
# ROUNDS runs of each way; the best is shown. Needs dbus-daemon and cd-paranoia
# (Debian packages dbus and cd-paranoia).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
tracks=${TRACKS:-12}
track_seconds=${TRACK_SECONDS:-60}
rounds=${ROUNDS:-3}
server=$build/host/quorSPTIService
client=$build/tools/quor-rip
maker=$build/tools/quor-make-image
for program in "$server" "$client" "$maker"; do
  [ -x "$program" ] || { echo "rip_bench: $program is missing; build first" >&2; exit 1; }
done
command -v cd-paranoia >/dev/null || { echo "rip_bench: cd-paranoia is missing (apt-get install cd-paranoia)" >&2; exit 1; }
command -v dbus-daemon >/dev/null || { echo "rip_bench: dbus-daemon is missing (apt-get install dbus)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rip-bench.XXXXXX")
server_pid= bus_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$maker" --tracks "$tracks" --seconds "$track_seconds" "$work/disc" >/dev/null
audio_seconds=$((tracks * track_seconds))
cat "$work/disc.bin" >/dev/null

# The server's surroundings: all of it inside the work folder, no network.
mkdir -p "$work/run" "$work/root" "$work/data"
chmod 700 "$work/run"
export QUORSPTI_REGISTRY=$work/registry.reg QUORSPTI_INSTALL_ROOT=$work/root
export XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data HOME=$work
export QUORSPTI_BOOTSTRAP_HOST= QUORSPTI_DEFAULT_CDDB_HOST=
export QUORSPTI_DRIVES="D=image:$work/disc.cue"
"$server" -RegServer >"$work/register.log" 2>&1 || { cat "$work/register.log" >&2; exit 1; }

now() { date +%s.%N; }
declare -A best
record() {  # name seconds
  if [ -z "${best[$1]:-}" ] || awk -v a="$2" -v b="${best[$1]}" 'BEGIN { exit !(a < b) }'; then best[$1]=$2; fi
}
timed() {  # name folder command...
  local name=$1 folder=$2
  shift 2
  rm -rf "$folder"
  mkdir -p "$folder"
  local start end
  start=$(now)
  (cd "$folder" && "$@") >"$work/$name.log" 2>&1 || { echo "rip_bench: $name failed:" >&2; cat "$work/$name.log" >&2; exit 1; }
  end=$(now)
  record "$name" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
}
start_server() {  # extra environment assignments...
  env "$@" "$server" >>"$work/server.log" 2>&1 &
  server_pid=$!
}
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}
wait_for_server() {  # quor-rip connection arguments...
  for _ in $(seq 100); do
    "$client" "$@" list >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "rip_bench: the server did not come up" >&2
  cat "$work/server.log" >&2
  exit 1
}

socket=$work/run/direct.sock
rip() { "$client" "$1" "$2" rip --mode "$3" --no-lookup --flat -f wav -o .; }  # --socket|--bus WHERE MODE

# Through the direct socket.
start_server QUORSPTI_BUS=none QUORSPTI_SOCKET="$socket"
wait_for_server --socket "$socket"
for _ in $(seq "$rounds"); do
  timed "socket-mode1" "$work/out-socket-1" rip --socket "$socket" 1
  timed "socket-mode0" "$work/out-socket-0" rip --socket "$socket" 0
done
stop_server

# Through a private bus daemon.
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus.socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --nofork --nopidfile --config-file="$work/bus.conf" >"$work/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 100); do [ -S "$work/bus.socket" ] && break; sleep 0.05; done
bus=unix:path=$work/bus.socket
start_server QUORSPTI_BUS="$bus" QUORSPTI_SOCKET=none
wait_for_server --bus "$bus"
for _ in $(seq "$rounds"); do
  timed "bus-mode1" "$work/out-bus-1" rip --bus "$bus" 1
  timed "bus-mode0" "$work/out-bus-0" rip --bus "$bus" 0
done
stop_server

# cd-paranoia on the same cue sheet, and the plain copy.
for _ in $(seq "$rounds"); do
  timed "cd-paranoia" "$work/out-paranoia" cd-paranoia -d "$work/disc.cue" -B 1-
  timed "cd-paranoia-Z" "$work/out-paranoia-Z" cd-paranoia -Z -d "$work/disc.cue" -B 1-
  timed "plain-copy" "$work/out-plain" cp "$work/disc.bin" disc.raw
done

reference=${best[cd-paranoia-Z]}
printf 'Disc: %d tracks of %d s (%d:%02d of audio, %d MB); best of %d runs each\n\n' "$tracks" "$track_seconds" \
  $((audio_seconds / 60)) $((audio_seconds % 60)) $(( $(stat -c %s "$work/disc.bin") / 1000000 )) "$rounds"
printf '%-34s %9s %12s %17s\n' "way" "seconds" "x real time" "vs cd-paranoia -Z"
row() {  # name label
  awk -v label="$2" -v t="${best[$1]}" -v a="$audio_seconds" -v z="$reference" \
    'BEGIN { printf "%-34s %9.3f %11.1fx %16.2fx\n", label, t, a / t, z / t }'
}
row socket-mode1 "quor-rip, direct socket, mode 1"
row socket-mode0 "quor-rip, direct socket, mode 0"
row bus-mode1 "quor-rip, bus daemon, mode 1"
row bus-mode0 "quor-rip, bus daemon, mode 0"
row cd-paranoia "cd-paranoia (default)"
row cd-paranoia-Z "cd-paranoia -Z"
row plain-copy "plain copy of the BIN (floor)"
