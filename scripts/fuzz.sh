#!/usr/bin/env bash
# Runs each fuzz target of the archive reader for SECONDS (default 120) in the
# fuzz tree build/fuzz (clang, libFuzzer, AddressSanitizer, UBSan), which is
# configured and built first.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    targets: trailer unpack directory openarchive verify
#
# FUZZ_JOBS=N runs N targets at a time (default 1). Seeds come from
# tests/fuzz/corpus/<target>; what a run adds is kept in build/fuzz/corpus/<target>.
# A crash or a broken invariant leaves its input in build/fuzz/artifacts/ and
# makes the script fail. One summary line a target: executions, coverage (cov,
# ft) and the outcome; the full log is build/fuzz/logs/<target>.log.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
SECONDS_EACH=${1:-120}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(trailer unpack directory openarchive verify)
JOBS=${FUZZ_JOBS:-1}
TREE=build/fuzz

mkdir -p build
if [ ! -f "$TREE/build.ninja" ]; then
  flock build/.build-fuzz.lock env CC=clang CXX=clang++ \
    cmake -S . -B "$TREE" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_FUZZ=ON -DSFX_SANITIZE=ON >/dev/null
fi
if ! flock build/.build-fuzz.lock cmake --build "$TREE" --target fuzz_targets >"$TREE/build.log" 2>&1; then
  tail -30 "$TREE/build.log"
  exit 1
fi

# The stub is a 32-bit program: an allocation of more than it can have fails
# there, and the code must take its no-memory path. Failing every allocation
# over 64 MB does the same here and keeps huge declared lengths fast.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=64:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"

mkdir -p "$TREE/artifacts" "$TREE/logs"
run_target() {
  local t=$1 log="$TREE/logs/$1.log"
  mkdir -p "$TREE/corpus/$t"
  local status=0 quiet=()
  # verify's refusals go to stderr on every run; libFuzzer's own report does not.
  [ "$t" != verify ] || quiet=(-close_fd_mask=2)
  nice -n 10 "$TREE/tests/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    -timeout=30 -artifact_prefix="$TREE/artifacts/$t-" "${quiet[@]}" \
    "$TREE/corpus/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  local execs cov ft
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  if [ $status -eq 0 ]; then
    echo "fuzz $t: ${SECONDS_EACH}s, ${execs:-0} executions, ${cov:-no coverage}, no findings"
  else
    echo "fuzz $t: FAILED (status $status) after ${execs:-?} executions; see $log and $TREE/artifacts/"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 || true
  fi
  return $status
}

failed=0
pids=()
for t in "${TARGETS[@]}"; do
  run_target "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$JOBS" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit $failed
