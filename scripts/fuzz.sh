#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build: fuzz.sh BUILD SECONDS JOBS [TARGET...]
# Each target runs for SECONDS, JOBS of them at a time, on a scratch corpus
# under BUILD/fuzz/work/TARGET that starts from the seeds of fuzz/corpus/TARGET
# (the seeds themselves are never rewritten). A fault's input is left in
# BUILD/fuzz/crashes/TARGET. When a target ends, its executions per second,
# coverage and time run are printed from libFuzzer's final figures.
set -uo pipefail
# The whole script is one block, read before it runs, so that editing it
# does not disturb a run in progress.
{

build=${1:?build directory}
seconds=${2:-600}
jobs=${3:-2}
shift 3 || true
# The targets that read and write files do so in a scratch folder under
# TMPDIR; in memory, a save's flush to disk costs nothing.
if [[ -z ${TMPDIR:-} && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
targets=("$@")
if ((${#targets[@]} == 0)); then
  for t in "$build"/fuzz/fuzz_*; do targets+=("${t##*/fuzz_}"); done
fi

run() {
  local t=$1 work="$build/fuzz/work/$1" crashes="$build/fuzz/crashes/$1/" log="$build/fuzz/logs/$1.log"
  mkdir -p "$work" "$crashes" "$(dirname "$log")"
  local start=$SECONDS
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes" \
    -rss_limit_mb=4096 -timeout=25 "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1
  local rc=$? ran=$((SECONDS - start))
  local execs cov ft
  execs=$(grep -oP 'stat::average_exec_per_sec:\s*\K\d+' "$log" | tail -1)
  cov=$(grep -oP '\bcov: \K\d+' "$log" | tail -1)
  ft=$(grep -oP '\bft: \K\d+' "$log" | tail -1)
  local outcome=ok
  ((rc != 0)) && outcome="FAULT (exit $rc; see $log and $crashes)"
  printf '%-22s %6s exec/s  cov %6s  ft %7s  %5ss  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$ran" "$outcome"
  return $rc
}

status=0
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || status=1; done
  run "$t" &
done
while (($(jobs -rp | wc -l) > 0)); do wait -n || status=1; done
exit $status
}
