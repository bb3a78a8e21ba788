#!/usr/bin/env bash
# Sets up the machine, builds the demo game and plays it in an SDL2 window, or as the given options say
# (for example --headless --frames 300 --capture out.png; --help lists them all).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRA_TESTS=OFF -DKESTRA_BENCH=OFF
cmake --build "$root/build/run" --target kestra_demo -j"$(nproc)"
exec "$root/build/run/kestra/source/framework/demo/kestra_demo" "$@"
