#!/usr/bin/env bash
# Sets up, builds, and runs the application against its stand-in service.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j"$(nproc)"
echo "run: there is no application window yet; starting the stand-in service, which also serves a signed test update at /appcast.xml (Ctrl-C stops it)."
exec build/release/tools/standin/korvane-standin "$@"
