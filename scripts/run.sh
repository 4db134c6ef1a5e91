#!/usr/bin/env bash
# Installs what is missing, builds Corvane (release) and starts it with the arguments given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target corvane -j"$(nproc)"
exec "$root/build/release/corvane" "$@"
