#!/usr/bin/env bash
# Runs the targets of a fuzz build (KESTRA_FUZZ=ON) from their seeds for some seconds each, several at
# once. A target fails on a sanitizer report, a crash, a failed check, an input that runs longer than
# the timeout or memory beyond the limit; its log and the input that did it stay in <build>/fuzz/runs.
# Usage: fuzz/run.sh <build folder> [seconds per target, default 3] [target names...]
set -euo pipefail
build=${1:?usage: fuzz/run.sh <build folder> [seconds] [targets...]}
seconds=${2:-3}
shift $(($# < 2 ? $# : 2))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then mapfile -t targets <"$build/fuzz/targets.txt"; fi
runs="$build/fuzz/runs"
rm -rf "$runs"
mkdir -p "$runs"
jobs=$(nproc)

# An allocation beyond the limit fails as an impossible one would in the field: malloc gives null, and C
# libraries that size buffers from header fields are judged by how they handle that; operator new still
# reports it, and so does a process whose memory grows past the limit.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=2048${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

run_target() {
    local name=$1
    mkdir -p "$runs/$name.corpus"
    local dictionary=()
    if [ -f "$build/fuzz/seeds/$name.dict" ]; then dictionary=(-dict="$build/fuzz/seeds/$name.dict"); fi
    # Text inputs may grow long enough to nest deeply; libFuzzer would keep them near its 4 KiB default.
    local length=()
    if grep -qxF "$name" "$build/fuzz/text-targets.txt" 2>/dev/null; then length=(-max_len=65536); fi
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout="${KESTRA_FUZZ_TIMEOUT:-10}" \
        -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$runs/$name-" "${dictionary[@]}" \
        "${length[@]}" "$runs/$name.corpus" "$build/fuzz/seeds/$name" >"$runs/$name.log" 2>&1
}

for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    (
        code=0
        run_target "$name" || code=$?
        echo "$code" >"$runs/$name.rc"
    ) &
done
wait

failed=0
for name in "${targets[@]}"; do
    if [ "$(cat "$runs/$name.rc" 2>/dev/null)" = 0 ]; then
        echo "fuzz $name: ok, $(grep -o 'number_of_executed_units: [0-9]*' "$runs/$name.log" | grep -o '[0-9]*$') runs"
    else
        failed=1
        echo "fuzz $name: FAILED (log $runs/$name.log)"
        # The report, without the long tail of its stack.
        grep -m1 -A24 -E "ERROR|runtime error|fuzz check failed|deadly signal|out-of-memory|timeout after" "$runs/$name.log" || true
        grep "^SUMMARY" "$runs/$name.log" || true
        ls "$runs/$name-"* 2>/dev/null | sed 's/^/  input: /' || true
    fi
done
exit $failed
