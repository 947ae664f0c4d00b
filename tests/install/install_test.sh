#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and checks the desktop
# integration as a desktop would see it with that prefix's data folders: the
# desktop entry validates, a JSON skeleton (by content), a .skel and an .atlas
# get ORVANE's MIME types, other JSON stays JSON, and the default application
# for each type is ORVANE's entry.
# Usage: install_test.sh BUILD_DIR FIXTURES_DIR
set -euo pipefail

BUILD=$1
FIXTURES=$(cd "$2" && pwd -P)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvane-install.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "install test: FAIL: $*" >&2; exit 1; }

for tool in desktop-file-validate update-mime-database update-desktop-database xdg-mime gio; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" || { cat "$WORK/install.log" >&2; fail "cmake --install failed"; }
ENTRY=org.orvane.Orvane.desktop
for f in bin/orvane bin/orvane-web "share/applications/$ENTRY" share/mime/packages/orvane.xml \
         share/icons/hicolor/scalable/apps/org.orvane.Orvane.svg share/icons/hicolor/48x48/apps/org.orvane.Orvane.png; do
  [ -e "$PREFIX/$f" ] || fail "not installed: $f"
done

desktop-file-validate "$PREFIX/share/applications/$ENTRY" || fail "desktop-file-validate rejects $ENTRY"
grep -qx 'Exec=orvane %U' "$PREFIX/share/applications/$ENTRY" || fail "$ENTRY does not start 'orvane %U'"

# Only the prefix and the system's own data; a clean user; xdg-mime asks GIO.
export XDG_DATA_DIRS="$PREFIX/share:/usr/share" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"
export XDG_CURRENT_DESKTOP=GNOME HOME="$WORK/home"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME"
update-mime-database "$PREFIX/share/mime"
update-desktop-database "$PREFIX/share/applications"

# Samples: a pretty-printed and a compact JSON skeleton (by content; the
# compact one under a name that says nothing), a binary skeleton, an atlas,
# and JSON that is not a skeleton.
cp "$FIXTURES/spine/4.0/spineboy/spineboy-pro.json" "$WORK/hero.json"
printf '{"skeleton":{"hash":"x","spine":"4.2.43"},"bones":[]}' >"$WORK/compact.json"
cp "$FIXTURES/spine/4.0/spineboy/spineboy-pro.skel" "$WORK/hero.skel"
cp "$FIXTURES/spine/4.0/spineboy/spineboy.atlas" "$WORK/hero.atlas"
printf '{"name":"not a skeleton","version":"1.0.0"}\n' >"$WORK/package.json"

# One table: the question xdg-mime is asked and the answer wanted.
status=0
while read -r what arg want; do
  if [ "$what" = filetype ]; then arg="$WORK/$arg"; fi
  got=$(xdg-mime query "$what" "$arg" 2>&1 | head -n1)
  if [ "$got" = "$want" ]; then
    echo "ok: $what of $arg is $got"
  else
    echo "FAIL: $what of $arg is '$got', expected $want" >&2
    status=1
  fi
done <<TABLE
filetype hero.json application/x-spine-json
filetype compact.json application/x-spine-json
filetype hero.skel application/x-spine-skel
filetype hero.atlas text/x-spine-atlas
filetype package.json application/json
default application/x-spine-json $ENTRY
default application/x-spine-skel $ENTRY
default text/x-spine-atlas $ENTRY
TABLE
[ "$status" = 0 ] || fail "see above"
echo "install test: ok"
