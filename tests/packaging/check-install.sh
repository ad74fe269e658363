#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a temporary prefix and checks what lands there: the
# binary, the bundle settings it looks for in ../share/korvane, the desktop entry (validated
# when desktop-file-validate is installed) and the application icon in every size.
#
#   check-install.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: check-install.sh BUILD_DIR}"
prefix="$(mktemp -d /tmp/korvane-install.XXXXXX)"
trap 'rm -rf "$prefix"' EXIT

fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/korvane" ] || fail "bin/korvane is missing or not executable"

bundle="$prefix/share/korvane/korvane-bundle.ini"
[ -s "$bundle" ] || fail "share/korvane/korvane-bundle.ini is missing"
grep -Eq '^ServerPath=https://[^/]+/api/$' "$bundle" || fail "the bundle settings name no ServerPath"
grep -Eq '^FeedURL=https://' "$bundle" || fail "the bundle settings name no update feed"

desktop="$prefix/share/applications/io.korvane.Korvane.desktop"
[ -s "$desktop" ] || fail "share/applications/io.korvane.Korvane.desktop is missing"
grep -qx 'Exec=korvane' "$desktop" || fail "the desktop entry does not run korvane"
grep -qx 'Icon=io.korvane.Korvane' "$desktop" || fail "the desktop entry names another icon"
if command -v desktop-file-validate >/dev/null; then
  # Hints are advice; errors and warnings are not.
  report="$(desktop-file-validate "$desktop" 2>&1 | grep -v ': hint: ' || true)"
  [ -z "$report" ] || fail "desktop-file-validate: $report"
fi

icons="$prefix/share/icons/hicolor"
grep -q '<svg' "$icons/scalable/apps/io.korvane.Korvane.svg" 2>/dev/null || fail "the scalable icon is missing"
for size in 16 24 32 48 64 128 256 512; do
  png="$icons/${size}x${size}/apps/io.korvane.Korvane.png"
  [ -s "$png" ] || fail "the ${size}x${size} icon is missing"
  # PNG header: the width and height (big-endian) follow the IHDR tag at byte 16.
  dims="$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}')"
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done

# Nothing else: no headers, libraries or test programs in the installation.
unexpected="$(cd "$prefix" && find . -type f | grep -Ev '^\./(bin/korvane|share/korvane/korvane-bundle\.ini|share/applications/io\.korvane\.Korvane\.desktop|share/icons/hicolor/[^/]+/apps/io\.korvane\.Korvane\.(png|svg))$' || true)"
[ -z "$unexpected" ] || fail "unexpected files installed: $unexpected"
echo "check-install: the installation tree is complete"
