#!/usr/bin/env bash
# Builds Crypto++ from Debian's source package for the i686 Windows target,
# once, into build/deps/win. The LZMA SDK and GoogleTest are built by CMake
# in each tree from the same sources.
#
# Two things come out:
#   libcryptopp.a      the library, for the writer and the tests
#   stub/integer.o     the big-integer code as the stub needs it: integer.cpp
#                      without its stream, text, ASN.1 and random-number
#                      members, which would drag most of the library and the
#                      C++ stream and locale code into the stub
# The Windows linker keeps every function of a linked object (each object's
# .eh_frame refers to all of them), so size is won by not linking objects,
# not by section garbage collection.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEPS="$ROOT/build/deps"
OUT="$DEPS/win/cryptopp"
STAMP="$OUT/.built-v3"
[ -f "$STAMP" ] && exit 0

SRC=$(ls -d "$DEPS"/src/libcrypto++-*/ | head -n 1)
SRC=${SRC%/}
CXX=i686-w64-mingw32-g++-posix
AR=i686-w64-mingw32-ar

echo "build-deps: building Crypto++ for Windows (once)"
# Built beside the old copy and swapped in at the end, so that a tree
# building meanwhile never sees half a library.
FINAL=$OUT
OUT=$FINAL.new
rm -rf "$OUT"
mkdir -p "$OUT/obj" "$OUT/stub" "$OUT/include/cryptopp"
cp "$SRC"/*.h "$OUT/include/cryptopp/"

# <iostream> puts a static initialiser into every object that includes it,
# and that initialiser links the whole stream and locale library. No library
# source writes to the standard streams: give them <istream> and <ostream>
# only.
cat > "$OUT/obj/noiostream.h" <<'EOF'
#include <istream>
#include <ostream>
#define _GLIBCXX_IOSTREAM 1
EOF

# The templates that dll.cpp instantiates for the whole library, limited to
# what Integer and ModularArithmetic need. Archived first, so that the stub
# takes them from here and never links dll.cpp's object (every algorithm).
cat > "$OUT/obj/integer_templates.cpp" <<'EOF'
#define CRYPTOPP_MANUALLY_INSTANTIATE_TEMPLATES
#include "integer.h"
#include "modarith.h"
#include "algparam.h"
EOF

# integer.cpp less the members the stub never calls. Integer's ASN.1 coders
# are virtual, so they stay as members that throw NotImplemented.
python3 - "$SRC/integer.cpp" "$OUT/stub/integer.cpp" <<'EOF'
import re, sys
lines = open(sys.argv[1], encoding="latin-1").read().split("\n")
drop = [
    r"Integer::Integer\(BufferedTransformation &bt\)",
    r"Integer::Integer\(BufferedTransformation &encodedInteger",
    r"Integer::Integer\(RandomNumberGenerator &",
    r"static Integer StringToInteger\(",
    r"Integer::Integer\(const (char|wchar_t) \*str",
    r"void Integer::DEREncode\(BufferedTransformation",
    r"void Integer::BERDecode\(",
    r"void Integer::(DER|BER)\w+AsOctetString",
    r"size_t Integer::OpenPGPEncode",
    r"void Integer::OpenPGPDecode",
    r"(void|bool) Integer::Randomize",
    r"class KDF2_RNG",
    r"bool Integer::GenerateRandomNoThrow",
    r"std::(istream|ostream)& operator(>>|<<)",
    r"ModularArithmetic::ModularArithmetic\(BufferedTransformation",
    r"void ModularArithmetic::(DEREncode|BERDecodeElement)",
    r"std::string IntToString<Integer>",
]
out, dropped, i = [], [], 0
while i < len(lines):
    if any(re.match(p, lines[i]) for p in drop):
        if out and out[-1].startswith("template <"):
            out.pop()
        depth, opened = 0, False
        dropped.append(lines[i])
        while True:
            depth += lines[i].count("{") - lines[i].count("}")
            opened = opened or "{" in lines[i]
            i += 1
            if opened and depth == 0:
                break
        continue
    out.append(lines[i])
    i += 1
if len(dropped) < 25:
    sys.exit("build-deps: integer.cpp does not have the expected members (%d found)" % len(dropped))
text = "\n".join(out)
tail = "NAMESPACE_END\n\n#endif  // CRYPTOPP_IMPORTS"
if text.count(tail) != 1:
    sys.exit("build-deps: integer.cpp does not end as expected")
text = text.replace(tail,
    "void Integer::DEREncode(BufferedTransformation &) const\n"
    "{throw NotImplemented(\"Integer: DER encoding is not in this build\");}\n"
    "void Integer::BERDecode(BufferedTransformation &)\n"
    "{throw NotImplemented(\"Integer: BER decoding is not in this build\");}\n\n" + tail)
open(sys.argv[2], "w", encoding="latin-1").write(text)
EOF

# Library sources only: the test driver and its validation suites are left out.
mapfile -t SRCS < <(cd "$SRC" && ls *.cpp | grep -vE '^(test|bench[0-9]*|validat[0-9]*|datatest|regtest[0-9]*|fipsalgt|dlltest|adhoc|cryptlib_bds)\.cpp$')
SRCS=("${SRCS[@]/#/$SRC/}" "$OUT/obj/integer_templates.cpp" "$OUT/stub/integer.cpp")

# Portable C++ only: the stub needs big-integer arithmetic, not SIMD ciphers,
# and -Os with section GC keeps what is linked small. The Windows version is
# the project's (7): the stream headers, included first, would otherwise let
# the runtime's default (10) choose APIs that Windows 7 lacks.
export CXX SRC OUT
export FLAGS="-Os -DNDEBUG -DCRYPTOPP_DISABLE_ASM -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -ffunction-sections -fdata-sections -w -iquote $SRC -include $OUT/obj/noiostream.h"
printf '%s\n' "${SRCS[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  'src="$1"; dir=$(dirname "$src"); [ "$dir" = "$SRC" ] && dir="$OUT/obj"; $CXX $FLAGS -c "$src" -o "$dir/$(basename "$src" .cpp).o"' _ {}

# Archive order decides which object the linker takes a symbol from: the
# stub's templates first, dll.cpp's object (every algorithm) last.
(cd "$OUT/obj" && ls *.o | grep -vxE 'integer_templates.o|dll.o' > ../objects.txt)
(cd "$OUT/obj" && $AR rcs "$OUT/libcryptopp.a" integer_templates.o $(cat ../objects.txt) dll.o)
rm -rf "$OUT/obj" "$OUT/objects.txt" "$OUT/stub/integer.cpp"
touch "$OUT/$(basename "$STAMP")"
rm -rf "$FINAL"
mv "$OUT" "$FINAL"
echo "build-deps: Crypto++ ready in $FINAL"
