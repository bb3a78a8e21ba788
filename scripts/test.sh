#!/usr/bin/env bash
# Sets up a fresh machine, builds everything with the sanitizers and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRA_SANITIZE=ON
cmake --build build/test -j"$(nproc)"
ctest --test-dir build/test --output-on-failure -j"$(nproc)" --timeout 300

# The fuzz targets: built with clang (only the libraries they read with), then each run for a few seconds.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRA_FUZZ=ON \
    -DKESTRA_TESTS=OFF -DKESTRA_BENCH=OFF
cmake --build build/fuzz --target kestra_fuzz_all -j"$(nproc)"
fuzz/run.sh build/fuzz 3
