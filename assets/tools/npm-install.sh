#!/usr/bin/env bash
# Installs the npm packages pinned in assets/package-lock.json into assets/node_modules, once per
# version of the lockfile: a second run with the same lockfile does nothing and needs no network.
# Runs from scripts/setup.sh and from CMake's configure step; concurrent runs wait for each other.
set -euo pipefail
assets="$(cd "$(dirname "$0")/.." && pwd)"
lock="$assets/package-lock.json"
stamp="$assets/node_modules/.korvane-lock.sha256"

command -v npm >/dev/null || { echo "npm-install: npm is not installed (Node 20 and npm are needed to build the assets)" >&2; exit 1; }

exec 9>"$assets/.npm-install.lock"
flock 9
want="$(sha256sum "$lock" | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
echo "npm-install: installing the pinned asset packages into assets/node_modules"
npm ci --prefix "$assets" --ignore-scripts --no-audit --no-fund --prefer-offline --loglevel=error
echo "$want" > "$stamp"
