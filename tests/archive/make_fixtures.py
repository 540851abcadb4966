#!/usr/bin/env python3
"""Makes the signature fixtures of the archive tests with OpenSSL, so that
the reader is checked against signatures it did not make itself.

make_fixtures.py OUTDIR SFXTOOL [DEV_PRIVATE_KEY]

OUTDIR receives four DSA key pairs sharing one set of parameters (slots 0
to 3), keys.bin (their 404-byte public records, slot order, made by
SFXTOOL keytable as the build makes the stub's table), signed files of every
trailer kind, and manifest.txt ("name data-end" for each signed file). With
DEV_PRIVATE_KEY, dev-signed.bin is signed with the build's own key.
"""
import hashlib
import lzma
import os
import random
import subprocess
import sys
import tempfile

OUT, SFXTOOL = sys.argv[1], sys.argv[2]
MANIFEST = []


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_keys():
    params = os.path.join(OUT, "params.pem")
    openssl("genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
            "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", params)
    keys = []
    for slot in range(4):
        private = os.path.join(OUT, f"slot{slot}-private.pem")
        public = os.path.join(OUT, f"slot{slot}-public.pem")
        openssl("genpkey", "-paramfile", params, "-out", private)
        openssl("pkey", "-in", private, "-pubout", "-out", public)
        keys.append(private)
    # The records come from the public halves, as the build makes them.
    subprocess.run([SFXTOOL, "keytable", "--records", "-o", os.path.join(OUT, "keys.bin"),
                    *(os.path.join(OUT, f"slot{s}-public.pem") for s in range(4))], check=True)
    return keys


def der_integers(der):
    """The INTEGERs of a DER SEQUENCE, as Python ints."""
    def item(pos):
        length, pos = der[pos + 1], pos + 2
        if length & 0x80:
            n = length & 0x7F
            length, pos = int.from_bytes(der[pos:pos + n], "big"), pos + n
        return pos, length
    start, length = item(0)
    pos, values = start, []
    while pos < start + length:
        at, size = item(pos)
        values.append(int.from_bytes(der[at:at + size], "big"))
        pos = at + size
    return values


def sign(key, digest):
    """DSA signature of a raw 16-byte digest, as r (20 bytes) || s (20 bytes)."""
    with tempfile.TemporaryDirectory() as tmp:
        src, der = os.path.join(tmp, "digest"), os.path.join(tmp, "sig")
        with open(src, "wb") as f:
            f.write(digest)
        openssl("pkeyutl", "-sign", "-inkey", key, "-in", src, "-out", der)
        with open(der, "rb") as f:
            r, s = der_integers(f.read())
    return r.to_bytes(20, "big") + s.to_bytes(20, "big")


def sha256_input(length):
    """The bytes the SHA-256 test makes for a length: x = x * 69069 + 1
    (mod 2^32) from x = length, the top byte of each x."""
    out, x = bytearray(length), length
    for i in range(length):
        x = (x * 69069 + 1) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)


def printable(data):
    return bytes(b for b in data if 0x20 <= b <= 0x7F)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def signed(name, data, data_end):
    write(name, data)
    MANIFEST.append(f"{name} {data_end}")


def binary_trailer(key, data):
    return sign(key, hashlib.md5(data).digest()) + b"KORSignd"


def text_block(key, data, upper=False):
    text = sign(key, hashlib.md5(printable(data)).digest()).hex()
    return b"KORSignA" + (text.upper() if upper else text).encode() + b"KORSignA"


def pe_image(body, pad, machine=0x014C, wide=False, mz=b"MZ", directories=16, optional_size=None,
             pe_magic=b"PE\0\0", cert_entry=True):
    """A PE header, body, and the offset its certificate-table entry gives:
    the end of the body + 48 (trailer) + pad."""
    pe_offset = 0x80
    optional = bytearray(240 if wide else 224)
    optional[0:2] = (0x20B if wide else 0x10B).to_bytes(2, "little")
    count_at = 108 if wide else 92
    optional[count_at:count_at + 4] = directories.to_bytes(4, "little")
    size = len(optional) if optional_size is None else optional_size
    coff = machine.to_bytes(2, "little") + bytes(14) + size.to_bytes(2, "little") + b"\x02\x01"
    header_length = pe_offset + 4 + len(coff) + len(optional)
    cert = header_length + len(body) + 48 + pad
    if cert_entry:
        entry = count_at + 4 + 4 * 8
        optional[entry:entry + 8] = cert.to_bytes(4, "little") + (64).to_bytes(4, "little")
    dos = mz + bytes(58) + pe_offset.to_bytes(4, "little") + bytes(pe_offset - 64)
    return dos + pe_magic + coff + bytes(optional) + body


def main():
    os.makedirs(OUT, exist_ok=True)
    keys = make_keys()
    body = bytes((i * 37 + 11) & 0xFF for i in range(3000))
    certificate = b"\x30\x82\x01\x00" + bytes(range(1, 61))  # ends in no magic

    # Kind 1 at the end of the file, one file per signing slot.
    for slot, key in enumerate(keys):
        signed(f"bin-slot{slot}.bin", body + binary_trailer(key, body), len(body))

    # Kind 1 in front of a PE certificate table, and the header variants.
    pe_cases = {
        "pe-pad0.exe": dict(pad=0),
        "pe-pad4.exe": dict(pad=4),
        "pe-pad7.exe": dict(pad=7),
        "pe-pad8.exe": dict(pad=8),
        "pe-zm.exe": dict(pad=4, mz=b"ZM"),
        "pe-mx.exe": dict(pad=4, mz=b"MX"),
        "pe-not-pe.exe": dict(pad=4, pe_magic=b"PE\0\1"),
        "pe-amd64.exe": dict(pad=4, machine=0x8664, wide=True),
        "pe-0200.exe": dict(pad=4, machine=0x0200, wide=True),
        "pe-i386-wide.exe": dict(pad=4, machine=0x014C, wide=True),
        "pe-amd64-narrow.exe": dict(pad=4, machine=0x8664, wide=False),
        "pe-4-directories.exe": dict(pad=4, directories=4),
        "pe-5-directories.exe": dict(pad=4, directories=5),
        "pe-optional-95.exe": dict(pad=4, optional_size=95),
        "pe-optional-96.exe": dict(pad=4, optional_size=96),
        "pe-no-table.exe": dict(pad=4, cert_entry=False),
    }
    for name, options in pe_cases.items():
        image = pe_image(body, **options)
        signed(name, image + binary_trailer(keys[1], image) + bytes(options["pad"]) + certificate,
               len(image))
    # A trailer in the last 8 bytes wins over the table the header points to.
    image = pe_image(body, pad=4)
    signed("pe-trailer-at-end.exe", image + binary_trailer(keys[1], image), len(image))

    # Kind 0: the signature covers the printable bytes only.
    text = b"[Setup]\nProduct=Demo Product\nVersion=5.0.1\n\n[Files]\nsetup.ovr\nreadme.txt\n"
    crlf = text.replace(b"\n", b"\r\n")
    # TABs and bytes above 0x7F inserted: the printable bytes stay the same.
    noisy = text.replace(b"=", b"=\t").replace(b"Demo", b"De\xe4mo\x85")
    block = text_block(keys[1], text)
    signed("text-lf.txt", text + block + b"\n", len(text))
    signed("text-crlf.txt", crlf + block + b"\r\n", len(crlf))
    signed("text-noisy.txt", noisy + block, len(noisy))
    signed("text-altered.txt", text.replace(b"5.0.1", b"5.0.2") + block, len(text))
    for slot, key in enumerate(keys):
        signed(f"text-slot{slot}.txt", text + text_block(key, text, upper=True), len(text))
    # Two blocks: the closing magic of the earlier one is the third magic
    # from the end, and that block is the one checked.
    decoy = b"KORSignA" + b"00" * 40 + b"KORSignA"
    signed("text-third.txt", text + block + decoy, len(text))

    # Kind 2: a bare digest of the printable bytes.
    digest_block = b"KOR_MD5a" + hashlib.md5(printable(crlf)).hexdigest().encode() + b"KOR_MD5a"
    signed("digest.txt", crlf + digest_block + b"\r\n", len(crlf))
    signed("digest-altered.txt", crlf.replace(b"5.0.1", b"5.0.2") + digest_block, len(crlf))

    # An LZMA stream from another encoder, with an end marker.
    data = text * 50
    alone = lzma.compress(data, format=lzma.FORMAT_ALONE)
    write("endmark.lzma", alone[:5] + alone[13:])
    write("endmark.raw", data)

    # SHA-256 of random data of random lengths, by OpenSSL: one file, each
    # line "length digest", the data made again by the test from its seed.
    lines = []
    rng = random.Random(2561)
    for length in sorted(rng.sample(range(1, 70000), 40)) + [0, 55, 56, 63, 64, 65, 119, 120]:
        write("sha256-input.bin", sha256_input(length))
        out = subprocess.run(["openssl", "dgst", "-sha256", "-r", os.path.join(OUT, "sha256-input.bin")],
                             check=True, capture_output=True, text=True).stdout
        lines.append(f"{length} {out.split()[0]}")
    os.remove(os.path.join(OUT, "sha256-input.bin"))
    write("sha256-openssl.txt", ("\n".join(lines) + "\n").encode())

    if len(sys.argv) > 3:
        signed("dev-signed.bin", body + binary_trailer(sys.argv[3], body), len(body))

    write("manifest.txt", ("\n".join(MANIFEST) + "\n").encode())


if __name__ == "__main__":
    main()
