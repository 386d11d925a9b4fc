#!/usr/bin/env bash
# Sets up, builds vell (Release) and starts it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target vell sample_disc >&2
exec "$root/build/vell" "$@"
