#!/usr/bin/env bash
# Runs the tests of both trees. Windows tests run under Wine in the private
# prefix, with one Xvfb display for the whole run when there is none.
# Without arguments it also builds and runs the host tests under
# AddressSanitizer and UBSan (build/asan) and gives each fuzz target a short
# run (FUZZ_SMOKE_SECONDS, default 20). Arguments go to ctest (e.g. -R name)
# and limit the run to the two main trees.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
source scripts/display.sh
trap stop_display EXIT
start_display

status=0
echo "== host tests"
ctest --test-dir build/host --output-on-failure -j 2 "$@" || status=1
echo "== Windows tests (Wine)"
ctest --test-dir build/win --output-on-failure -j 2 "$@" || status=1
if [ $# -eq 0 ]; then
  echo "== host tests under AddressSanitizer and UBSan"
  if [ ! -f build/asan/build.ninja ]; then
    flock build/.build-asan.lock cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DSFX_SANITIZE=ON >/dev/null
  fi
  if flock build/.build-asan.lock cmake --build build/asan >build/asan/build.log 2>&1; then
    ctest --test-dir build/asan --output-on-failure -j 2 || status=1
  else
    tail -30 build/asan/build.log
    status=1
  fi
  echo "== fuzz smoke"
  FUZZ_JOBS=2 scripts/fuzz.sh "${FUZZ_SMOKE_SECONDS:-20}" || status=1
fi
exit $status
