#!/usr/bin/env bash
# Builds the Debian package from the tree already built (cpack -G DEB) and
# checks what it holds: both binaries, the desktop entry, the icons, the MIME
# package, and runtime dependencies that apt can resolve on a fresh machine.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail

BUILD=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvane-package.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "package test: FAIL: $*" >&2; exit 1; }

command -v dpkg-deb >/dev/null || fail "dpkg-deb is missing"
(cd "$BUILD" && cpack -G DEB -B "$WORK" >"$WORK/cpack.log" 2>&1) || { tail -n 30 "$WORK/cpack.log" >&2; fail "cpack -G DEB failed"; }
shopt -s nullglob
debs=("$WORK"/orvane_*.deb)
[ "${#debs[@]}" = 1 ] || fail "expected one orvane_*.deb, found: $(ls "$WORK")"
DEB=${debs[0]}

dpkg-deb -c "$DEB" | awk '{print $NF}' | sed 's|^\./|/|' >"$WORK/files"
for f in /usr/bin/orvane /usr/bin/orvane-web /usr/share/applications/org.orvane.Orvane.desktop \
         /usr/share/mime/packages/orvane.xml /usr/share/icons/hicolor/scalable/apps/org.orvane.Orvane.svg \
         /usr/share/icons/hicolor/16x16/apps/org.orvane.Orvane.png /usr/share/icons/hicolor/256x256/apps/org.orvane.Orvane.png; do
  grep -qx "$f" "$WORK/files" || fail "the package lacks $f"
done

depends=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $depends"
# The libraries the binaries need, found by dpkg-shlibdeps, plus the desktop tools.
for pkg in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 shared-mime-info desktop-file-utils; do
  grep -Eq "(^|, )$pkg( |,|$)" <<<"$depends" || fail "Depends lacks $pkg"
done
echo "package test: ok ($(basename "$DEB"), $(wc -l <"$WORK/files") entries)"
