#!/usr/bin/env bash
# Builds Crypto++ from Debian's source package for the i686 Windows target,
# once, into build/deps/win. The LZMA SDK and GoogleTest are built by CMake
# in each tree from the same sources.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEPS="$ROOT/build/deps"
OUT="$DEPS/win/cryptopp"
STAMP="$OUT/.built-v2"
[ -f "$STAMP" ] && exit 0

SRC=$(ls -d "$DEPS"/src/libcrypto++-*/ | head -n 1)
SRC=${SRC%/}
CXX=i686-w64-mingw32-g++-posix
AR=i686-w64-mingw32-ar

echo "build-deps: building Crypto++ for Windows (once)"
rm -rf "$OUT"
mkdir -p "$OUT/obj" "$OUT/include/cryptopp"
cp "$SRC"/*.h "$OUT/include/cryptopp/"

# Library sources only: the test driver and its validation suites are left out.
mapfile -t SRCS < <(cd "$SRC" && ls *.cpp | grep -vE '^(test|bench[0-9]*|validat[0-9]*|datatest|regtest[0-9]*|fipsalgt|dlltest|adhoc|cryptlib_bds)\.cpp$')

# Portable C++ only: the stub needs big-integer arithmetic, not SIMD ciphers,
# and -Os with section GC keeps what is linked small.
FLAGS=(-Os -DNDEBUG -DCRYPTOPP_DISABLE_ASM -ffunction-sections -fdata-sections -w)
printf '%s\n' "${SRCS[@]}" | xargs -P "$(nproc)" -I{} \
  sh -c "$CXX ${FLAGS[*]} -c '$SRC/{}' -o '$OUT/obj/\$(basename {} .cpp).o'"
$AR rcs "$OUT/libcryptopp.a" "$OUT"/obj/*.o
rm -rf "$OUT/obj"
touch "$STAMP"
echo "build-deps: Crypto++ ready in $OUT"
