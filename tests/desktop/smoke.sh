#!/usr/bin/env bash
# Desktop smoke test: starts the real application under X, waits for its
# window (title "ORVANE", minimum size 1000x600) and for the page to reach the
# back end over the bridge (the page asks for the platform on load), then
# checks from dumps of the window that the 4.0 spineboy it was told to import
# at start is drawn in colour.
# Usage: smoke.sh path/to/orvane
# Uses $DISPLAY when set, else starts its own Xvfb. Exits 0 on success.
set -uo pipefail

BIN=${1:-}
TIMEOUT=${ORVANE_SMOKE_TIMEOUT:-60}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=process_group.sh
. "$HERE/process_group.sh"
SKELETON_DIR=${ORVANE_SMOKE_SKELETON:-$HERE/../../../shared/fixtures/spine/4.0/spineboy}
EXPECTED_CALL="BRIDGE CALL: main.App.Platform"

APP_PID=""
XVFB_PID=""
WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvane-smoke.XXXXXX")
LOG="$WORK/orvane.log"

# shellcheck disable=SC2317  # called through the EXIT trap
cleanup() {
  stop_process_group "$APP_PID"
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "desktop smoke: FAIL: $*" >&2
  if [ -s "$LOG" ]; then
    echo "--- last lines of the application's output ---" >&2
    tail -n 40 "$LOG" >&2
  fi
  exit 1
}

[ -n "$BIN" ] || fail "usage: smoke.sh path/to/orvane"
[ -x "$BIN" ] || fail "not an executable: $BIN"
for tool in xwininfo xprop; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian package x11-utils)"
done
command -v xwd >/dev/null || fail "xwd is missing (Debian package x11-apps)"
command -v node >/dev/null || fail "node is missing"
[ -d "$SKELETON_DIR" ] || fail "no skeleton folder at $SKELETON_DIR"

if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || fail "no DISPLAY and no Xvfb to start one (Debian package xvfb)"
  for n in $(seq 150 199); do
    { [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; } && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      break
    fi
    kill "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
  done
  [ -n "${DISPLAY:-}" ] || fail "could not start Xvfb on a free display"
fi
xwininfo -root >/dev/null 2>&1 || fail "cannot reach the X display $DISPLAY"

# A clean user: no settings, sources or caches of the person running the test.
mkdir -p "$WORK/home" "$WORK/config" "$WORK/data" "$WORK/cache"
RUNNER=()
# WebKitGTK looks for a session bus; give it a private one when possible.
command -v dbus-run-session >/dev/null && RUNNER=(dbus-run-session --)
HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" \
  ORVANE_DEBUG_BRIDGE=1 ORVANE_IMPORT_FOLDER="$SKELETON_DIR" setsid "${RUNNER[@]}" "$BIN" >"$LOG" 2>&1 </dev/null &
APP_PID=$!

# Top-level windows titled exactly "ORVANE" (GTK also names its hidden
# leader window after the title; the minimum size tells the real one).
orvane_windows() {
  xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "ORVANE": .*/\1/p'
}

window=""
called=""
deadline=$((SECONDS + TIMEOUT))
while [ $SECONDS -lt $deadline ]; do
  kill -0 "$APP_PID" 2>/dev/null || fail "the application ended before its window and page were up"
  if [ -z "$window" ]; then
    for id in $(orvane_windows); do
      if xprop -id "$id" WM_NORMAL_HINTS 2>/dev/null | grep -q "minimum size: 1000 by 600"; then
        window=$id
        break
      fi
    done
  fi
  grep -qF "$EXPECTED_CALL" "$LOG" && called=yes
  [ -n "$window" ] && [ -n "$called" ] && break
  sleep 0.5
done

if [ -z "$window" ]; then
  if [ -n "$(orvane_windows)" ]; then
    for id in $(orvane_windows); do xprop -id "$id" WM_NORMAL_HINTS >&2; done
    fail "a window titled \"ORVANE\" appeared, but none has the minimum size 1000 by 600"
  fi
  fail "no top-level window titled \"ORVANE\" appeared within ${TIMEOUT}s"
fi
[ -n "$called" ] || fail "the page did not call the back end (\"$EXPECTED_CALL\") within ${TIMEOUT}s"

# The skeleton loads, is fitted and drawn: dump the window until its middle
# holds the figure in colour (a black silhouette or an empty canvas never does).
drawn=""
verdict=""
while [ $SECONDS -lt $deadline ]; do
  kill -0 "$APP_PID" 2>/dev/null || fail "the application ended before drawing the skeleton"
  if xwd -id "$window" -silent >"$WORK/window.xwd" 2>/dev/null; then
    verdict=$(node "$HERE/xwd_colour.mjs" "$WORK/window.xwd") && { drawn=yes; break; }
  fi
  sleep 1
done
[ -n "$drawn" ] || fail "no skeleton drawn in colour in the window within ${TIMEOUT}s ($verdict)"

echo "desktop smoke: ok (window $window titled \"ORVANE\", minimum 1000x600; page called main.App.Platform; $verdict)"
exit 0
