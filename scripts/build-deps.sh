#!/usr/bin/env bash
# Builds Crypto++ from Debian's source package for the i686 Windows target,
# once, into build/deps/win: the writer library, the tool and the tests link
# it (the stub does not). The sources are built as they come, with compiler
# flags only. The LZMA SDK, Mbed TLS's number and curve modules, zlib's inflate and
# GoogleTest are built by CMake in each tree from Debian's sources.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEPS="$ROOT/build/deps"
OUT="$DEPS/win/cryptopp-plain"
STAMP="$OUT/.built-v1"
[ -f "$STAMP" ] && exit 0
# Worktrees share build/deps: one build at a time, the others wait for it.
mkdir -p "$DEPS/win"
exec 9>"$DEPS/win/.cryptopp-plain.lock"
flock 9
[ -f "$STAMP" ] && exit 0

# The folder deps.lock names (scripts/fetch-sources.sh has checked it).
SRC=$DEPS/src/$(awk '$1 == "package" && $2 == "libcrypto++" { print $4 }' "$ROOT/deps.lock")
[ -d "$SRC" ] || { echo "build-deps: $SRC missing: run scripts/bootstrap.sh" >&2; exit 1; }
CXX=i686-w64-mingw32-g++-posix
AR=i686-w64-mingw32-ar

echo "build-deps: building Crypto++ for Windows (once)"
# Built beside and moved in at the end, so that a tree building meanwhile
# never sees half a library.
FINAL=$OUT
OUT=$FINAL.new
rm -rf "$OUT"
mkdir -p "$OUT/obj" "$OUT/include/cryptopp"
cp "$SRC"/*.h "$OUT/include/cryptopp/"

# Library sources only: the test driver and its validation suites are left out.
mapfile -t SRCS < <(cd "$SRC" && ls *.cpp | grep -vE '^(test|bench[0-9]*|validat[0-9]*|datatest|regtest[0-9]*|fipsalgt|dlltest|adhoc|cryptlib_bds)\.cpp$')

# Portable C++ only (no SIMD units to build with their own flags). The
# Windows version is the project's (7), not the runtime's default (10).
export CXX SRC OUT
export FLAGS="-Os -DNDEBUG -DCRYPTOPP_DISABLE_ASM -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -ffunction-sections -fdata-sections -w"
printf '%s\n' "${SRCS[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  '$CXX $FLAGS -c "$SRC/$1" -o "$OUT/obj/${1%.cpp}.o"' _ {}

(cd "$OUT/obj" && $AR rcs "$OUT/libcryptopp.a" *.o)
rm -rf "$OUT/obj"
touch "$OUT/$(basename "$STAMP")"
rm -rf "$FINAL"
mv "$OUT" "$FINAL"
echo "build-deps: Crypto++ ready in $FINAL"
