#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb of its own, for libraries that need a display to
# start even where Qt draws offscreen (GTK, under Qt's gtk3 platform theme). Xvfb picks a free
# display number itself, so parallel runs never share one; it is stopped by its PID afterwards.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../scripts/lib/processes.sh"
work="$(mktemp -d /tmp/korvane-xvfb.XXXXXX)"
pid=""
cleanup() {
  local rc=$?
  if [ -n "$pid" ]; then stop_pids "$pid"; fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

set +e
"$@"
status=$?
set -e
exit "$status"
