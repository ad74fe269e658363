#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test inside the project's test environment.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON
cmake --build "$build" -j"$(nproc)"

# Bad replies: the libFuzzer targets over reply handling and region decoding, bounded in time.
bash scripts/fuzz.sh

scripts/with-test-env.sh ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
