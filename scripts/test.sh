#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test inside the project's test environment.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON
cmake --build "$build" -j"$(nproc)"

# The application once more with CMake's default generator (Makefiles), in parallel: that
# generator orders the steps only by what the build declares, generated files included. Just
# the application (no tests, benchmarks or sanitizers), unoptimised to be quick.
cmake -S . -B build/make -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF -DKORVANE_BENCH=OFF >/dev/null
cmake --build build/make -j"$(nproc)" --target korvane >/dev/null

# Bad replies: the libFuzzer targets over reply handling and region decoding, bounded in time.
bash scripts/fuzz.sh

scripts/with-test-env.sh ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
