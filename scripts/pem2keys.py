#!/usr/bin/env python3
"""Turns up to four DSA keys (PEM, public or private) into the key-table
source: the key section (archive/format.h) with the build's options and four
404-byte records p|q|g|y, big-endian, zero for a missing slot."""
import base64
import sys

SIZES = (128, 20, 128, 128)


def der_items(data, pos=0, end=None):
    end = len(data) if end is None else end
    while pos < end:
        tag = data[pos]
        length = data[pos + 1]
        pos += 2
        if length & 0x80:
            n = length & 0x7F
            length = int.from_bytes(data[pos:pos + n], "big")
            pos += n
        yield tag, data[pos:pos + length]
        pos += length


def der_int(b):
    return int.from_bytes(b, "big")


def read_key(path):
    text = open(path, encoding="ascii").read()
    body = "".join(l for l in text.splitlines() if l and not l.startswith("-----"))
    der = base64.b64decode(body)
    (_, top), = list(der_items(der))
    items = list(der_items(top))
    if items[0][0] == 0x02:  # PKCS#8 private key: version, algorithm, key
        alg, key = items[1][1], items[2][1]
        (_, xb), = list(der_items(key))
        p, q, g = (der_int(v) for _, v in der_items(list(der_items(alg))[1][1]))
        y = pow(g, der_int(xb), p)
    else:  # SubjectPublicKeyInfo
        alg, bits = items[0][1], items[1][1]
        p, q, g = (der_int(v) for _, v in der_items(list(der_items(alg))[1][1]))
        (_, yb), = list(der_items(bits[1:]))
        y = der_int(yb)
    if q.bit_length() > 160 or p.bit_length() > 1024:
        sys.exit(f"{path}: need a DSA key with p of 1024 bits and q of 160 bits")
    return b"".join(v.to_bytes(n, "big") for v, n in zip((p, q, g, y), SIZES))


def main():
    out, options, files = sys.argv[1], int(sys.argv[2]), [f for f in sys.argv[3:] if f]
    if len(files) > 4:
        sys.exit("at most four keys")
    records = [read_key(f) for f in files] + [bytes(404)] * (4 - len(files))
    lines = ['#include "archive/keytable.h"', "",
             "// In a section of its own, where tools find it in the stub's file.",
             "#ifdef _WIN32",
             '__attribute__((section(".sfxkeys"), used))',
             "#endif",
             "extern const KeySection g_KeySection = {",
             "  {'K', 'O', 'R', 'K', 'e', 'y', 's', '1'}, %d, 0, {" % options]
    for r in records:
        lines.append("  {" + ",".join(str(b) for b in r) + "},")
    lines.append("}};")
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
