# Shell functions shared by the scripts that start helper processes and buses.
# Source it; it defines functions only.

# bus_has_name --session|--system NAME: true while NAME has an owner on that bus.
bus_has_name() {
  dbus-send "$1" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null | grep -q 'boolean true'
}

# wait_for_bus_name --session|--system NAME: waits up to 10 s for NAME to appear.
wait_for_bus_name() {
  for _ in $(seq 200); do
    bus_has_name "$1" "$2" && return 0
    sleep 0.05
  done
  echo "$2 did not appear on the bus" >&2
  return 1
}

# stop_pids PID...: asks each process to end, waits up to 2.5 s for each, then kills it.
stop_pids() {
  local pid
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
  done
}
