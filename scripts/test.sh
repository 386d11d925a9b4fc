#!/usr/bin/env bash
# Sets up, builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test through ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELL_SANITIZE=ON \
  -DVELL_BENCH=OFF >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
