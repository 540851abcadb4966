#!/usr/bin/env bash
# make repro: the stub of the checked-out commit is the same bytes whether
# built in a fresh clone or in a tree that built something else before and
# was then touched and rebuilt incrementally. Both trees trust one fixed key
# and take their time stamps from the commit (no SOURCE_DATE_EPOCH given).
# Only committed sources take part: the clones are made from HEAD.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/sfx-repro.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
COMMIT=$(git -C "$ROOT" rev-parse HEAD)
unset SOURCE_DATE_EPOCH

clone() {
  git clone --quiet --no-checkout "$ROOT" "$1"
  git -C "$1" checkout --quiet "$COMMIT"
  mkdir -p "$1/build"
  # The shared Debian sources and cross-built libraries, as in every tree.
  ln -s "$ROOT/build/deps" "$1/build/deps"
}

# Builds the stub (and the host tool that makes its key table) in tree $1.
build_stub() {
  local tree=$1
  [ -f "$tree/build/host/build.ninja" ] || cmake -S "$tree" -B "$tree/build/host" -G Ninja \
      -DCMAKE_BUILD_TYPE=Release -DSFX_TRUSTED_KEYS="$WORK/key-public.pem" >/dev/null
  cmake --build "$tree/build/host" --target sfxtool >/dev/null
  [ -f "$tree/build/win/build.ninja" ] || cmake -S "$tree" -B "$tree/build/win" -G Ninja \
      -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DSFX_TRUSTED_KEYS="$WORK/key-public.pem" >/dev/null
  cmake --build "$tree/build/win" --target sfxstub >/dev/null
}

"$ROOT/scripts/make-dsa-key.sh" "$WORK/key" >/dev/null

echo "repro: a fresh clone, in a path with spaces"
clone "$WORK/fresh clone"
build_stub "$WORK/fresh clone"

echo "repro: another clone, built first with another time, then touched and rebuilt"
clone "$WORK/incremental"
SOURCE_DATE_EPOCH=1000000000 build_stub "$WORK/incremental"
find "$WORK/incremental" -path "$WORK/incremental/build" -prune -o -type f -exec touch {} +
build_stub "$WORK/incremental"

a="$WORK/fresh clone/build/win/sfxstub.exe"
b="$WORK/incremental/build/win/sfxstub.exe"
if ! cmp "$a" "$b"; then
  echo "repro: FAILED: the two stubs differ in $(cmp -l "$a" "$b" | wc -l) bytes" >&2
  cmp -l "$a" "$b" | head -20 >&2
  exit 1
fi
echo "repro: the same $(stat -c %s "$a") bytes, SHA-256 $(sha256sum "$a" | cut -d' ' -f1)"
