#!/usr/bin/env bash
# Runs the installer benchmark (bench/bench.py) once both trees are built:
# our installer, an NSIS installer of the same product and the floor, under
# Wine in a prefix of its own, plus the host MD5 figures. About 10 minutes.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
exec python3 bench/bench.py "$@"
