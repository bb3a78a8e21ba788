#!/usr/bin/env bash
# Sets up a fresh machine, builds everything with the sanitizers and runs all tests, then builds
# everything again optimised (Release, no sanitizers) and runs the tests there once, so that faults
# and warnings that only optimisation shows are caught too. Warnings are errors in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRA_SANITIZE=ON -DKESTRA_WERROR=ON
cmake --build build/test -j"$jobs"
# Every test runs once: a test that fails only now and then has a fault to find, never a retry.
ctest --test-dir build/test --output-on-failure -j"$jobs" --timeout 300

# Tests and benchmarks alike; the benchmarks are built, not run.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRA_WERROR=ON
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs" --timeout 300

# The fuzz targets: built with clang (only the libraries they read with), then each run for a few seconds.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRA_FUZZ=ON \
    -DKESTRA_TESTS=OFF -DKESTRA_BENCH=OFF -DKESTRA_WERROR=ON
cmake --build build/fuzz --target kestra_fuzz_all -j"$jobs"
fuzz/run.sh build/fuzz 3
