#!/bin/sh
# Runs a command with SOURCE_DATE_EPOCH set: as the environment gives it, or
# else the time of the checkout's commit, so that every time stamp the build
# writes (the linker's, the stub's build date) follows the sources, not the
# clock. Outside a git checkout, without the variable, the clock serves.
# source-date.sh --print: prints the value (empty when there is none).
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=
fi
if [ "${1:-}" = --print ]; then
  echo "$SOURCE_DATE_EPOCH"
  exit 0
fi
[ -z "$SOURCE_DATE_EPOCH" ] || export SOURCE_DATE_EPOCH
exec "$@"
