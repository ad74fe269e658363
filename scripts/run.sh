#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the application, and runs it against the
# stand-in service on loopback (demo account demo@korvane.io / korvane-demo).
#
# It uses this machine's own Secret Service and NetworkManager when they are on the buses.
# Where there are none (a container, a CI box), it brings its own: a private session bus with
# an unlocked keyring and, as root, the real NetworkManager with a strongSwan responder in
# network namespaces (tests/tunnel/tunnel-env.sh), so that Connect really connects; without
# root, the NetworkManager D-Bus stand-in of the tests. Without a display it runs under Xvfb
# and saves a screenshot of the first window. Ctrl-C stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
. scripts/lib/processes.sh

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# What this command runs (the application, the stand-in service, the screenshot tool), not the
# tests and benchmarks; building `korvane` also makes everything its installation holds.
cmake --build build/release -j"$(nproc)" --target korvane korvane-standin korvane-screengrab
prefix="$root/build/run"
cmake --install build/release --prefix "$prefix" >/dev/null

export KORVANE_RUN_PREFIX="$prefix" KORVANE_BINARY_DIR="$root/build/release"
export KORVANE_RUN_DISPLAY="${DISPLAY:-}"

if bus_has_name --system org.freedesktop.NetworkManager; then
  echo "run: using this machine's NetworkManager"
  exec scripts/run-session.sh
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "run: no NetworkManager on the system bus: starting NetworkManager and a strongSwan responder in network namespaces"
  export KORVANE_TUNNEL_COMMAND_TIMEOUT=$((365 * 24 * 3600))
  set +e
  tests/tunnel/tunnel-env.sh run --with-standin -- "$root/scripts/run-session.sh"
  status=$?
  set -e
  # 77: this machine cannot make namespaces; fall back to the D-Bus stand-in below.
  [ "$status" -ne 77 ] && exit "$status"
fi
echo "run: no NetworkManager available: using the NetworkManager D-Bus stand-in of the tests"
exec scripts/with-test-env.sh "$root/scripts/run-session.sh"
