#!/usr/bin/env bash
# Builds the benchmarks optimised, without sanitizers, and runs them (or the ones named).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRA_TESTS=OFF
cmake --build build/bench -j"$(nproc)"
for b in build/bench/bench/*/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -eq 0 ] || [[ " $* " == *" $(basename "$b") "* ]]; then "$b"; fi
done
