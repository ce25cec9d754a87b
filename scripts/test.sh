#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh [--sanitize]    the AddressSanitizer + UBSan build
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh "$@"
build=build
[ "${1:-}" = "--sanitize" ] && build=build-sanitize
# No test reaches beyond this machine, not even a test program run by hand
# from this shell: the built-in CDDB hosts are empty.
export QUORSPTI_BOOTSTRAP_HOST= QUORSPTI_DEFAULT_CDDB_HOST=
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
