#!/usr/bin/env bash
# One desktop instance per session: a second `orvane PATH` hands its path to
# the running window (which opens the asset in its page) and ends with 0; a
# second start naming a missing path says so on its own standard error and
# ends with 1; the options answer without a window. Runs on a session bus of
# its own, so other tests' windows never receive its paths.
# Usage: second_instance.sh path/to/orvane FIXTURES_DIR
# Uses $DISPLAY (scripts/test starts Xvfb); skips (77) without one.
set -uo pipefail

BIN=$1
FIXTURES=$(cd "$2" && pwd -P)
TIMEOUT=${ORVANE_SMOKE_TIMEOUT:-90}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvane-second.XXXXXX")
LOG="$WORK/first.log"
# shellcheck source=process_group.sh
. "$(dirname "$0")/process_group.sh"
APP_PID=""
BUS_PID=""

# shellcheck disable=SC2317  # called through the EXIT trap
cleanup() {
  stop_process_group "$APP_PID"
  [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "second instance: FAIL: $*" >&2
  [ -s "$LOG" ] && { echo "--- first instance's output ---" >&2; tail -n 40 "$LOG" >&2; }
  exit 1
}

# Options are answered before any window or bus is needed.
while IFS='|' read -r args status pattern stream; do
  # shellcheck disable=SC2086  # args is a list of words
  "$BIN" $args >"$WORK/out" 2>"$WORK/err" </dev/null
  got=$?
  [ "$got" = "$status" ] || fail "orvane $args ended with $got, expected $status"
  grep -q -- "$pattern" "$WORK/$stream" || fail "orvane $args: no '$pattern' on std$stream: $(cat "$WORK/$stream")"
done <<'TABLE'
--help|0|^Usage: orvane \[OPTION...\] \[PATH...\]|out
--version|0|^orvane [0-9]|out
--nope|2|^orvane: unknown option: --nope|err
TABLE

if [ -z "${DISPLAY:-}" ]; then
  echo "second instance: skipped (no DISPLAY)"
  exit 77
fi
command -v dbus-daemon >/dev/null || fail "dbus-daemon is missing (Debian package dbus)"

# A private session bus for this test alone.
BUS_INFO=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || fail "cannot start a session bus"
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$BUS_INFO")
BUS_PID=$(sed -n 2p <<<"$BUS_INFO")
export DBUS_SESSION_BUS_ADDRESS

mkdir -p "$WORK/home" "$WORK/config" "$WORK/data" "$WORK/cache"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache"

FIRST="$FIXTURES/spine/4.0/spineboy"
SECOND="$FIXTURES/spine/4.1/coin/coin-pro.skel"
ORVANE_DEBUG_BRIDGE=1 setsid "$BIN" "$FIRST" >"$LOG" 2>&1 </dev/null &
APP_PID=$!

deadline=$((SECONDS + TIMEOUT))
until grep -qF "ORVANE ASSET REQUEST: $FIRST/spineboy-pro.json" "$LOG"; do
  kill -0 "$APP_PID" 2>/dev/null || fail "the first instance ended before opening its path"
  [ $SECONDS -lt $deadline ] || fail "the first instance did not open $FIRST within ${TIMEOUT}s"
  sleep 0.5
done

# The second start hands over and ends; the first window opens the asset.
timeout 30 "$BIN" "$SECOND" >"$WORK/second.out" 2>"$WORK/second.err" </dev/null
status=$?
[ "$status" = 0 ] || fail "the second start ended with $status: $(cat "$WORK/second.err")"
until grep -q "Opened $SECOND: coin-pro" "$LOG"; do
  [ $SECONDS -lt $deadline ] || fail "the running window did not open $SECOND"
  sleep 0.5
done

# A missing path: told on the second start's own standard error, status 1.
timeout 30 "$BIN" "$WORK/missing.skel" >"$WORK/third.out" 2>"$WORK/third.err" </dev/null
status=$?
[ "$status" = 1 ] || fail "a second start with a missing path ended with $status"
grep -q "orvane: Cannot open $WORK/missing.skel: no such file or folder" "$WORK/third.err" ||
  fail "the second start did not report the missing path: $(cat "$WORK/third.err")"

kill -0 "$APP_PID" 2>/dev/null || fail "the first instance ended"
windows=$(xwininfo -root -tree 2>/dev/null | grep -c '"ORVANE": ')
echo "second instance: ok (hand-over opened coin-pro in the running window; ${windows} ORVANE windows)"
exit 0
