#!/usr/bin/env bash
# Plays the demo with its cloud side against the tests' fake backend: builds kestra_demo_test (the demo with
# the test store, so that U buys "demo.unlock") and kestra_fake_cloud, starts the fake on 127.0.0.1 at a free
# port, points the demo at it through its cloud settings and ends the fake when the demo ends. The options
# are scripts/run.sh's (for example --headless --frames 600 --script FILE --capture out.png). The fake's
# lines ("cloud POST /Client/LoginWithCustomID 200") go to standard error. The run keeps its data, the
# store's state and the fake's accounts in a folder of its own that goes with it: the demo's offline saves
# are not touched.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/run-cloud"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRA_TESTS=ON -DKESTRA_BENCH=OFF >&2
cmake --build "$build" --target kestra_demo_test kestra_fake_cloud -j"$(nproc)" >&2
demo="$build/tests/demo/program/kestra_demo_test"
fake="$build/tests/demo/fakecloud/kestra_fake_cloud"

work="$(mktemp -d "${TMPDIR:-/tmp}/kestra-cloud-XXXXXX")"
fake_pid=""
finish() {
    if [ -n "$fake_pid" ]; then
        kill "$fake_pid" 2>/dev/null || true
        wait "$fake_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

exec 3< <(exec "$fake" --bundle "$(dirname "$demo")/data" --store "$work/store.json")
fake_pid=$!
if ! read -r first <&3 || [ "${first#Fake cloud at }" = "$first" ]; then
    echo "The fake cloud did not start${first:+: $first}" >&2
    exit 1
fi
address="${first#Fake cloud at }"
echo "$first" >&2
# Its request lines as they come, while the demo runs.
cat <&3 >&2 &
exec 3<&-

status=0
env KESTRA_CLOUD_DOMAIN="$address" KESTRA_PLAYFAB_BASE_URL="$address" \
    KESTRA_SOCIAL_GRAPH_ADDRESS="$address/graph/" \
    KESTRA_TEST_STORE_FILE="$work/store.json" KESTRA_TEST_STORE_STATE="$work/store-state.json" \
    XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    "$demo" "$@" || status=$?
exit "$status"
