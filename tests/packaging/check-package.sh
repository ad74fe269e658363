#!/usr/bin/env bash
# Makes the Debian packages of the build in BUILD_DIR with its own CPack configuration (gzip in
# place of xz, to be quick) and checks them:
#  - two packages of VERSION: korvane and korvane-dbgsym;
#  - korvane holds exactly what `cmake --install` installs into /usr, its binary and modules
#    without debug information but with their symbol tables, and depends on the libraries they
#    link (dpkg-shlibdeps ran over the modules too) and on the tunnel's NetworkManager plugin;
#  - korvane-dbgsym holds the debug information of that binary and those modules under their
#    build ids and depends on this very korvane.
#
#   check-package.sh BUILD_DIR VERSION
set -euo pipefail
build="${1:?usage: check-package.sh BUILD_DIR VERSION}"
version="${2:?usage: check-package.sh BUILD_DIR VERSION}"
work="$(mktemp -d /tmp/korvane-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/checks.sh"
need cpack dpkg-deb dpkg-shlibdeps readelf file

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
  >"$work/cpack.log" 2>&1 || fail "cpack failed: $(tail -n 20 "$work/cpack.log")"

arch="$(dpkg --print-architecture)"
main="korvane_${version}_${arch}.deb"
dbgsym="korvane-dbgsym_${version}_${arch}.deb"
made="$(cd "$work/out" && find . -maxdepth 1 -name '*.deb' -printf '%f\n' | sort | tr '\n' ' ')"
[ "$made" = "$dbgsym $main " ] || fail "cpack made '$made', not $main and $dbgsym"
main="$work/out/$main"
dbgsym="$work/out/$dbgsym"

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$main" Package)" = korvane ] || fail "the package is named $(field "$main" Package)"
[ "$(field "$main" Version)" = "$version" ] || fail "korvane is version $(field "$main" Version)"
depends="$(field "$main" Depends)"
for package in libqt6widgets6 libqt6svg6 libsecret-1-0 libnm0 libssl3 network-manager-strongswan; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "korvane does not depend on $package: $depends"
done
[ "$(field "$dbgsym" Package)" = korvane-dbgsym ] || fail "the debug package is named $(field "$dbgsym" Package)"
[ "$(field "$dbgsym" Version)" = "$version" ] || fail "korvane-dbgsym is version $(field "$dbgsym" Version)"
[ "$(field "$dbgsym" Depends)" = "korvane (= $version)" ] ||
  fail "korvane-dbgsym depends on '$(field "$dbgsym" Depends)', not on this korvane"
[ "$(field "$dbgsym" Section)" = debug ] || fail "korvane-dbgsym is in section $(field "$dbgsym" Section)"

# korvane: exactly the installation.
DESTDIR="$work/installed" cmake --install "$build" --prefix /usr >/dev/null
dpkg-deb -x "$main" "$work/main"
expected="$(cd "$work/installed" && find . -type f | sort)"
packaged="$(cd "$work/main" && find . -type f | sort)"
[ "$packaged" = "$expected" ] || fail "korvane holds other files than the installation: $(diff <(echo "$expected") <(echo "$packaged") || true)"
build_ids=""
for file in usr/bin/korvane $(cd "$work/main" && find usr/lib -name 'korvane-*.so' | sort); do
  check_binary_without_debug_info "$work/main/$file" "korvane's $file"
  id="$(build_id_of "$work/main/$file")"
  [ -n "$id" ] || fail "korvane's $file has no build id"
  build_ids="$build_ids $id"
done
[ "$(wc -w <<<"$build_ids")" -eq 4 ] || fail "korvane holds no binary and three modules: $(cd "$work/main" && find . -type f)"

# korvane-dbgsym: their debug information, found by their build ids.
dpkg-deb -x "$dbgsym" "$work/dbgsym"
expected=""
for id in $build_ids; do
  expected="$expected./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"$'\n'
done
packaged="$(cd "$work/dbgsym" && find . -type f | sort)"
[ "$packaged" = "$(sort <<<"${expected%$'\n'}")" ] || fail "korvane-dbgsym holds '$packaged', not '$expected'"
for id in $build_ids; do
  debug_file="./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  check_debug_info "$work/dbgsym/$debug_file" "$id" "korvane-dbgsym's $debug_file"
done
echo "check-package: korvane and korvane-dbgsym $version are complete"
