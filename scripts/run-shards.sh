#!/usr/bin/env bash
# Runs a GoogleTest binary as N shards side by side, each printing into a
# file of its own; prints the output of every shard that failed and fails
# with them. The tests' own bounds are fit for a busy machine, so running
# them side by side costs only time.
#
#   run-shards.sh BINARY SHARDS
set -uo pipefail
bin=$1
shards=${2:-2}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$bin" >"$out/$i" 2>&1 &
  pids+=($!)
done
failed=0
for ((i = 0; i < shards; i++)); do
  if ! wait "${pids[$i]}"; then
    echo "--- shard $i of $shards failed:"
    cat "$out/$i"
    failed=1
  fi
done
passed=$(cat "$out"/* | grep -c '^\[       OK \]' || true)
echo "$(basename "$bin"): $passed tests passed in $shards shards"
exit $failed
