#!/usr/bin/env bash
# The inner half of scripts/run.sh: with the system bus decided, starts what else is missing
# (the stand-in service, a session bus with a keyring, a display), writes bundle settings that
# point at the stand-in, and runs the installed application until it quits or Ctrl-C.
set -euo pipefail
prefix="${KORVANE_RUN_PREFIX:?run through scripts/run.sh}"
bin="${KORVANE_BINARY_DIR:?run through scripts/run.sh}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib/processes.sh"
work="$(mktemp -d /tmp/korvane-run.XXXXXX)"
pids=()

cleanup() {
  stop_pids "${pids[@]}"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# with-test-env.sh gives a throwaway HOME; the application's window should still show on the
# caller's display.
if [ -n "${KORVANE_RUN_DISPLAY:-}" ]; then export DISPLAY="$KORVANE_RUN_DISPLAY"; fi
export QT_QPA_PLATFORM=xcb
unset NO_AT_BRIDGE ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# The stand-in service: the tunnel environment's (its region 9001 is the test responder), or ours.
url="${KORVANE_TUNNEL_STANDIN_URL:-}"
if [ -z "$url" ]; then
  "$bin/tools/standin/korvane-standin" >"$work/standin.out" 2>"$work/standin.err" &
  pids+=($!)
  for _ in $(seq 100); do
    url="$(sed -n 's/^korvane-standin listening on //p' "$work/standin.out")"
    [ -n "$url" ] && break
    sleep 0.05
  done
  [ -n "$url" ] || { echo "run: the stand-in service did not start: $(cat "$work/standin.err")" >&2; exit 1; }
fi
origin="${url%/api/}"

# Bundle settings beside the installed binary, every service address on the stand-in. The
# stand-in's feed offers an update signed with the build's throwaway key: its public half goes into
# PublicKey, so that the update verifies (the stand-in was built from the same build folder).
bundle="$prefix/share/korvane/korvane-bundle.ini"
update_key_file="$bin/tools/standin/updates/public-key.txt"
update_key="$(tr -d '[:space:]' <"$update_key_file" 2>/dev/null || true)"
if ! [[ "$update_key" =~ ^[A-Za-z0-9+/]+=*$ ]]; then
  echo "run: no update key at $update_key_file: the offered update will fail its verification" >&2
  update_key=""
fi
sed -E -e "s#^(ServerPath|FeedURL|Endpoint)=https://[^/]+/#\1=$origin/#" \
  -e "s#^PublicKey=.*#PublicKey=$update_key#" \
  "$bin/bundle/korvane-bundle.ini" >"$bundle"

# A Secret Service for the keychain.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || ! bus_has_name --session org.freedesktop.secrets; then
  out="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$out")"
  pids+=("$(sed -n 2p <<<"$out")")
  export XDG_DATA_HOME="$work/data"
  mkdir -p "$XDG_DATA_HOME"
  printf '%s' "korvane-run-$$" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$work/keyring.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do bus_has_name --session org.freedesktop.secrets && break; sleep 0.05; done
fi

# A display.
screenshot=""
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=":$n"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  screenshot="$(dirname "$here")/build/run-screenshot.png"
fi

echo "run: stand-in service at $url"
echo "run: log in with demo@korvane.io / korvane-demo (also trial@, lifetime@, expired@korvane.io)"
"$prefix/bin/korvane" &
app=$!
pids+=("$app")

if [ -n "$screenshot" ]; then
  # The first window, once drawn.
  window="$(timeout 20 xdotool search --sync --onlyvisible --name '^Korvane$' 2>/dev/null | head -n 1)" || true
  if [ -n "$window" ]; then
    sleep 1
    "$bin/tools/screengrab/korvane-screengrab" "$screenshot" "$window" 2>/dev/null &&
      echo "run: screenshot of the first window: $screenshot"
  else
    echo "run: the application's window did not appear" >&2
  fi
fi
echo "run: the application runs (Ctrl-C stops it and everything this command started)"
set +e
wait "$app"
status=$?
set -e
exit "$status"
