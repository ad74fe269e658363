#!/usr/bin/env bash
# Runs a command inside the project's test environment and tears it down again:
#  - temporary HOME and XDG folders (settings files land there);
#  - a private D-Bus session bus with gnome-keyring-daemon, unlocked with a throwaway password;
#  - a private system bus on which python3-dbusmock serves NetworkManager from our template.
# DISPLAY is unset so no keyring prompt can open. Every process is stopped by its PID.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib/processes.sh"
root="$(mktemp -d /tmp/korvane-testenv.XXXXXX)"
pids=()

cleanup() {
  local rc=$?
  stop_pids "${pids[@]}"
  rm -rf "$root"
  exit "$rc"
}
trap cleanup EXIT INT TERM

export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
# For sanitized builds: leaks that GLib and the D-Bus libraries keep for the process are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/../tests/env/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export NO_AT_BRIDGE=1

start_bus() { # config-file -> sets bus_address, appends pid
  local out
  out="$(dbus-daemon --config-file="$1" --fork --print-address=1 --print-pid=1)"
  bus_address="$(sed -n 1p <<<"$out")"
  pids+=("$(sed -n 2p <<<"$out")")
}

# Session bus and keyring.
sed "s|@SOCKET@|$root/session_bus|" "$here/../tests/env/session-bus.conf.in" >"$root/session.conf"
start_bus "$root/session.conf"
export DBUS_SESSION_BUS_ADDRESS="$bus_address"
printf '%s' "korvane-test-$$" | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$root/keyring.log" 2>&1 &
pids+=($!)
wait_for_bus_name --session org.freedesktop.secrets

# System bus and the NetworkManager stand-in.
sed "s|@SOCKET@|$root/system_bus|" "$here/../tests/env/system-bus.conf.in" >"$root/system.conf"
start_bus "$root/system.conf"
export DBUS_SYSTEM_BUS_ADDRESS="$bus_address"
/usr/bin/python3 -m dbusmock --system --template "$here/../tests/env/networkmanager_template.py" \
  >"$root/nm-mock.log" 2>&1 &
pids+=($!)
wait_for_bus_name --system org.freedesktop.NetworkManager

export KORVANE_TESTENV_ROOT="$root"
set +e
"$@"
status=$?
set -e
exit "$status"
