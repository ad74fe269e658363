#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a temporary prefix and checks what lands there: the
# binary and its modules (lib/korvane) without their debug information, the modules found and
# loaded by the installed binary, the bundle settings it looks for in ../share/korvane,
# the desktop entry (validated by desktop-file-validate), the AppStream metainfo (validated by
# appstreamcli, its id the desktop entry's, its newest release VERSION) and the application icon
# in every size; then the debug component (`--component dbgsym`) and the debug information it
# holds for that binary and those modules.
#
#   check-install.sh BUILD_DIR VERSION
set -euo pipefail
build="${1:?usage: check-install.sh BUILD_DIR VERSION}"
version="${2:?usage: check-install.sh BUILD_DIR VERSION}"
prefix="$(mktemp -d /tmp/korvane-install.XXXXXX)"
debug_prefix="$(mktemp -d /tmp/korvane-install-dbgsym.XXXXXX)"
trap 'rm -rf "$prefix" "$debug_prefix"' EXIT

. "$(dirname "$0")/checks.sh"
need readelf desktop-file-validate appstreamcli python3

cmake --install "$build" --prefix "$prefix" >/dev/null

binary="$prefix/bin/korvane"
[ -x "$binary" ] || fail "bin/korvane is missing or not executable"
check_binary_without_debug_info "$binary" bin/korvane
build_id="$(build_id_of "$binary")"
[ -n "$build_id" ] || fail "bin/korvane has no build id: its debug information could not be found"
build_ids="$build_id"
modules="vpn keychain signature"
for module in $modules; do
  file="lib/korvane/korvane-$module.so"
  [ -f "$prefix/$file" ] || fail "$file is missing"
  check_binary_without_debug_info "$prefix/$file" "$file"
  id="$(build_id_of "$prefix/$file")"
  [ -n "$id" ] || fail "$file has no build id: its debug information could not be found"
  build_ids="$build_ids $id"
done

bundle="$prefix/share/korvane/korvane-bundle.ini"
[ -s "$bundle" ] || fail "share/korvane/korvane-bundle.ini is missing"
grep -Eq '^ServerPath=https://[^/]+/api/$' "$bundle" || fail "the bundle settings name no ServerPath"
grep -Eq '^FeedURL=https://' "$bundle" || fail "the bundle settings name no update feed"

desktop="$prefix/share/applications/io.korvane.Korvane.desktop"
[ -s "$desktop" ] || fail "share/applications/io.korvane.Korvane.desktop is missing"
grep -qx 'Exec=korvane' "$desktop" || fail "the desktop entry does not run korvane"
grep -qx 'Icon=io.korvane.Korvane' "$desktop" || fail "the desktop entry names another icon"
# Hints are advice; errors and warnings are not.
report="$(desktop-file-validate "$desktop" 2>&1 | grep -v ': hint: ' || true)"
[ -z "$report" ] || fail "desktop-file-validate: $report"

metainfo="$prefix/share/metainfo/io.korvane.Korvane.metainfo.xml"
[ -s "$metainfo" ] || fail "share/metainfo/io.korvane.Korvane.metainfo.xml is missing"
# The whole tree: the metainfo itself, and the desktop entry its launchable names. Infos and
# pedantic remarks are advice; errors and warnings are not. No network: the screenshot is not
# fetched.
report="$(appstreamcli validate-tree --no-net "$prefix" 2>&1)" || fail "appstreamcli validate-tree: $report"
python3 - "$metainfo" "$prefix/share/applications" "$version" <<'EOF' || exit 1
import os, sys
import xml.etree.ElementTree as ET

path, applications, version = sys.argv[1:]
def fail(text):
    sys.exit(f"check-install: the metainfo {text}")

root = ET.parse(path).getroot()
if root.tag != "component" or root.get("type") != "desktop-application":
    fail("is not a desktop application's component")
if root.findtext("id") != "io.korvane.Korvane":
    fail(f"has the id {root.findtext('id')!r}, not the desktop entry's io.korvane.Korvane")
launchables = [l.text for l in root.findall("launchable") if l.get("type") == "desktop-id"]
if launchables != ["io.korvane.Korvane.desktop"]:
    fail(f"launches {launchables}, not io.korvane.Korvane.desktop")
if not os.path.isfile(os.path.join(applications, launchables[0])):
    fail(f"launches {launchables[0]}, which is not installed")
images = [i.text or "" for i in root.iterfind("screenshots/screenshot/image")]
if not images or not all(i.startswith("https://") for i in images):
    fail(f"shows no screenshot by https address: {images}")
rating = root.find("content_rating")
if rating is None or rating.get("type") != "oars-1.1":
    fail("has no OARS 1.1 content rating")
releases = root.findall("releases/release")
if not releases:
    fail("names no release")
if releases[0].get("version") != version or not releases[0].get("date"):
    fail(f"names {releases[0].get('version')} (dated {releases[0].get('date')}) as its newest release, not {version}")
EOF

icons="$prefix/share/icons/hicolor"
grep -q '<svg' "$icons/scalable/apps/io.korvane.Korvane.svg" 2>/dev/null || fail "the scalable icon is missing"
for size in 16 24 32 48 64 128 256 512; do
  png="$icons/${size}x${size}/apps/io.korvane.Korvane.png"
  [ -s "$png" ] || fail "the ${size}x${size} icon is missing"
  # PNG header: the width and height (big-endian) follow the IHDR tag at byte 16.
  dims="$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}')"
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done

# Nothing else: no headers, other libraries, test programs or debug information in the installation.
unexpected="$(cd "$prefix" && find . -type f | grep -Ev '^\./(bin/korvane|lib/korvane/korvane-(vpn|keychain|signature)\.so|share/korvane/korvane-bundle\.ini|share/applications/io\.korvane\.Korvane\.desktop|share/metainfo/io\.korvane\.Korvane\.metainfo\.xml|share/icons/hicolor/[^/]+/apps/io\.korvane\.Korvane\.(png|svg))$' || true)"
[ -z "$unexpected" ] || fail "unexpected files installed: $unexpected"

# The installed binary finds its modules beside it and loads them after its first window: the
# keychain's as it reads the stored account, the VPN's as it looks for a tunnel to bring back.
# Its own settings and, with no session bus, its own instance lock (a copy that another test runs
# keeps the bus name); every service address on a closed loopback port.
run="$(mktemp -d /tmp/korvane-install-run.XXXXXX)"
trap 'rm -rf "$prefix" "$debug_prefix" "$run"; [ -z "${pid:-}" ] || kill "$pid" 2>/dev/null || true' EXIT
mkdir -m 0700 "$run/runtime"
printf '[Service]\nServerPath=http://127.0.0.1:1/api/\nWebHost=http://127.0.0.1:1\n[Updater]\nFeedURL=http://127.0.0.1:1/appcast.xml\n[CrashReporting]\nEnabled=false\n' \
  >"$bundle"
env -u DBUS_SESSION_BUS_ADDRESS XDG_CONFIG_HOME="$run/config" XDG_STATE_HOME="$run/state" XDG_CACHE_HOME="$run/cache" \
  XDG_RUNTIME_DIR="$run/runtime" QT_QPA_PLATFORM=offscreen "$binary" >"$run/output" 2>&1 &
pid=$!
loaded=""
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  loaded="$(grep -o 'korvane-[a-z]*\.so' "/proc/$pid/maps" 2>/dev/null | sort -u | tr '\n' ' ' || true)"
  [ "$loaded" = "korvane-keychain.so korvane-vpn.so " ] && break
  sleep 0.1
done
[ "$loaded" = "korvane-keychain.so korvane-vpn.so " ] ||
  fail "the installed binary loaded '$loaded', not its keychain and vpn modules: $(cat "$run/output")"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# The debug component: the debug information of the binary and of each module, where debuggers
# look for it by build id.
cmake --install "$build" --prefix "$debug_prefix" --component dbgsym >/dev/null
expected=""
for id in $build_ids; do
  expected="$expected./lib/debug/.build-id/${id:0:2}/${id:2}.debug"$'\n'
done
installed="$(cd "$debug_prefix" && find . -type f | sort)"
[ "$installed" = "$(sort <<<"${expected%$'\n'}")" ] || fail "the debug component holds '$installed', not '$expected'"
for id in $build_ids; do
  debug_file="lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  check_debug_info "$debug_prefix/$debug_file" "$id" "$debug_file"
done
echo "check-install: the installation tree is complete"
