#!/usr/bin/env bash
# Installs what is missing, checks the include layers and the formatting, builds everything
# with AddressSanitizer and UBSan, and runs every test: unit, end-to-end (tmux, socat, lrzsz)
# and a short smoke run of each fuzzer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/install-deps.sh"
"$root/scripts/check-includes.sh"
"$root/scripts/check-format.sh"

cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON >/dev/null
cmake --build "$root/build/test" -j"$jobs"
(cd "$root/build/test" && ctest -j"$jobs" --output-on-failure --timeout 300)

# libFuzzer needs clang; its targets get their own small build.
if command -v clang++ >/dev/null; then
  cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DCORVANE_FUZZ=ON -DCORVANE_FUZZ_ONLY=ON -DCORVANE_BENCH=OFF >/dev/null
  cmake --build "$root/build/fuzz" --target corvane_fuzzers -j"$jobs"
  (cd "$root/build/fuzz" && ctest -j"$jobs" --output-on-failure)
fi
