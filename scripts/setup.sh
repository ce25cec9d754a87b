#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the programs need (only
# those missing, quietly), then configures and builds.
#   scripts/setup.sh [--sanitize | --release]
#     build into build/ (RelWithDebInfo), build-sanitize/ (Debug with
#     AddressSanitizer + UBSan) or build-release/ (Release); warnings are errors
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libcue-dev libsystemd-dev          # cue sheets; sd-bus, sd-daemon
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus-daemon systemd libglib2.0-bin # bus daemon, busctl, gdbus
  libsndfile1-dev libcli11-dev       # the ripping client
  libdiscid-dev cd-paranoia          # test reference and benchmark peer
)

scripts/install-packages.sh "${packages[@]}"

build=build
flags=(-DQUOR_WERROR=ON)
case "${1:-}" in
  --sanitize)
    build=build-sanitize
    flags+=(-DQUOR_SANITIZE=ON -DQUOR_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  --release)
    build=build-release
    flags+=(-DCMAKE_BUILD_TYPE=Release) ;;
esac
cmake -S . -B "$build" "${flags[@]}" >/dev/null
mkdir -p "$build"
if ! cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1; then
  grep -v -E '^\[ *[0-9]+%\]' "$build/build.log" | tail -n 60
  echo "Build failed; the whole log is $build/build.log" >&2
  exit 1
fi
