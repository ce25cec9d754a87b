# Sourced by the guest scripts (busybox sh, in the guest, as root).
# Every check prints one line, "ok SCENARIO: what" or "FAIL SCENARIO: what",
# with what was seen after a FAIL on lines that start with "  | ".
# SCENARIO comes from the host (boot.sh -e SCENARIO=...).
failures=0
ok() { echo "ok $SCENARIO: $*"; }
fail() {  # WHAT [FILE-WITH-WHAT-WAS-SEEN]
  echo "FAIL $SCENARIO: $1"
  if [ -n "${2:-}" ] && [ -f "$2" ]; then  # a long file: its start and its end
    if [ "$(wc -l < "$2")" -le 30 ]; then sed 's/^/  | /' "$2"
    else head -8 "$2" | sed 's/^/  | /'; echo "  | ..."; tail -20 "$2" | sed 's/^/  | /'; fi
  fi
  failures=$((failures + 1))
}
# check WHAT FILE COMMAND...: ok when COMMAND succeeds; FILE shows what was seen
check() {
  what=$1 seen=$2; shift 2
  if "$@"; then ok "$what"; else fail "$what" "$seen"; fi
}
has() { grep -q -- "$1" "$2"; }           # has PATTERN FILE
lacks() { ! grep -q -- "$1" "$2"; }       # lacks PATTERN FILE
finish() {
  echo "CHECKS-DONE failures=$failures"
  [ "$failures" -eq 0 ]
}

# The server as a local server of its own (registration, socket and log
# under DIR), reached on its direct socket; runs as the user of the caller.
# Sets SERVER_PID; the clients find it through QUORSPTI_SOCKET.
server_env() {  # DIR
  mkdir -p "$1"/run "$1"/root
  chmod 700 "$1"/run
  export QUORSPTI_REGISTRY=$1/registry.reg QUORSPTI_INSTALL_ROOT=$1/root
  export QUORSPTI_SOCKET=$1/run/direct.sock QUORSPTI_BUS=none
  export QUORSPTI_BOOTSTRAP_HOST= QUORSPTI_DEFAULT_CDDB_HOST=
}
server_start() {  # DIR
  server_env "$1"
  quorSPTIService -RegServer > "$1"/register.log 2>&1 || return 1
  quorSPTIService > "$1"/server.log 2>&1 &
  SERVER_PID=$!
  i=0
  while [ ! -S "$QUORSPTI_SOCKET" ] && [ $i -lt 200 ]; do
    kill -0 $SERVER_PID 2>/dev/null || return 1
    sleep 0.05; i=$((i + 1))
  done
  [ -S "$QUORSPTI_SOCKET" ]
}
server_running() { kill -0 "$SERVER_PID" 2>/dev/null; }
server_stop() {
  quor-rip quit > /dev/null 2>&1
  i=0
  while server_running && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
  server_running && kill "$SERVER_PID"
  wait "$SERVER_PID" 2>/dev/null
}
